-- An idle post polling "api/sync": POST with its session cookie, no operations
-- and an up-to-date revision. Environment: OV_COOKIE ("ov_net=..."), OV_BODY.
wrk.method = "POST"
wrk.body = os.getenv("OV_BODY")
wrk.headers["Content-Type"] = "application/json"
local cookie = os.getenv("OV_COOKIE")
if cookie and cookie ~= "" then
  wrk.headers["Cookie"] = cookie
end

local bad = 0
response = function(status, headers, body)
  if status ~= 200 then bad = bad + 1 end
end

done = function(summary, latency, requests)
  io.write(string.format("non-200: %d\n", bad))
end
