// The JSON replies of the store and access-control side.
#include "json/writer.h"
#include "server/jsonout.h"

namespace http {

namespace {
// Completes a reply whose body is JSON: the shared step sets the headers and status and drops any
// static page, then the caller puts its text, ended by a line break, in the body.
void jsonHeaders(http::Reply& w, int status) {
    w.setHeader("Content-Type", "application/json; charset=utf-8");
    w.setHeader("Cache-Control", "no-store");
    w.status = status;
    w.useStatic = false;
    w.staticBody = {};
}
}  // namespace

void jsonOut(http::Reply& w, int status, const json::Value& v) {
    jsonHeaders(w, status);
    // Emptied first: the writer is handed the body itself.
    w.body.clear();
    json::write(w.body, v);
    w.body += '\n';
}

void jsonOutNull(http::Reply& w, int status) {
    jsonHeaders(w, status);
    w.body = "null\n";
}

void jsonOutRaw(http::Reply& w, int status, std::string encoded) {
    jsonHeaders(w, status);
    w.body = std::move(encoded);
    w.body += '\n';
}

}  // namespace http
