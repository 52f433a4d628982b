// Outgoing HTTP for the cloud targets, on libcurl: one request at a time,
// a 60-second overall limit, the proxies of the environment, certificate
// verification always on, redirects not followed, reply bodies capped.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace cloud::client {

constexpr long timeoutSeconds = 60;

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    const std::string* bodyRef = nullptr;  // sent instead of body when set (large bodies, no copy)
    bool hasBody = false;      // send body (with its Content-Length) even when empty
    bool basicAuth = false;    // Authorization: Basic of user:pass, sent even when both are empty
    std::string user, pass;
    size_t maxBody = 1 << 20;  // reply bytes kept; the transfer stops past it
};

struct Response {
    long status = 0;         // 0 when no reply came
    std::string body;        // at most maxBody bytes
    bool truncated = false;  // the reply was longer than maxBody
    std::string err;         // transport failure text, in French (transportText); empty when a reply came
    bool badUrl = false;     // the address could not be used at all (nothing was sent)
};

// Whether libcurl accepts the address as an http or https URL.
bool usableUrl(const std::string& url);

// A request on a fresh handle (a new client for this call).
Response perform(const Request& rq);
// A request through the process-wide Google client (shared DNS cache and TLS sessions).
Response performShared(const Request& rq);

// The French text of a transport failure: libcurl's result code, the system
// error of the connection attempt (CURLINFO_OS_ERRNO, 0 when none) and the
// host and port of the address. Every failure a school can meet (host not
// found, connection refused, time-out, certificate refused, TLS failure, too
// many redirects...) has its own text; any other gives the code.
std::string transportText(int curlCode, long osErrno, const std::string& host, long port);


}  // namespace cloud::client
