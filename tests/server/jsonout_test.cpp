// The JSON replies: bytes, headers, escaping and member order.
#include <gtest/gtest.h>

#include "server/jsonout.h"

// Runs the JSON reply writers on fresh replies and compares status, body and headers with fixed
// values. The expected bodies show members sorted by key, so ok, b, a comes out as a, b, ok, and a
// newline closing each one.
TEST(JsonOut, Bytes) {
    struct Case { int status; json::Value v; const char* body; } cases[] = {
        {401, json::Value::object({{"error", "CLE"}}), "{\"error\":\"CLE\"}\n"},
        {200, json::Value::object({{"ok", true}, {"b", 1}, {"a", json::Value::array()}}),
         "{\"a\":[],\"b\":1,\"ok\":true}\n"},
        {400, json::Value::object({{"message", "<a href='x'>&</a>"}}),
         "{\"message\":\"\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e\"}\n"},
        {200, json::Value("é"), "\"é\"\n"},
        {200, json::Value(), "null\n"},
    };
    for (auto& c : cases) {
        http::Reply w;
        // A body set beforehand must be replaced, not kept or added to.
        w.setStatic("ignored");
        http::jsonOut(w, c.status, c.v);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(w.bodyView(), c.body);
        EXPECT_EQ(w.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(w.header("Cache-Control"), "no-store");
    }
    http::Reply n;
    http::jsonOutNull(n, 405);
    EXPECT_EQ(n.status, 405);
    EXPECT_EQ(n.bodyView(), "null\n");
    EXPECT_EQ(n.header("Cache-Control"), "no-store");
    http::Reply raw;
    // The text is already encoded, so it must come back unchanged but for the final newline.
    http::jsonOutRaw(raw, 200, "{\"rev\":3}");
    EXPECT_EQ(raw.bodyView(), "{\"rev\":3}\n");
    EXPECT_EQ(raw.header("Content-Type"), "application/json; charset=utf-8");
}
