// The small request and reply interface that every handler sees. The HTTPS
// layer (server/https.cpp, the only place that knows Boost.Beast and Asio)
// fills a Request, runs the handler on a worker thread, then sends the Reply.
// Tests build Requests by hand and read Replies directly, without sockets.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/result.h"
#include "platform/text.h"

namespace http {

struct BodyRead {
    std::string data;     // at most the limit asked for
    bool ok = true;       // false on a read error (what was read is still in data)
    bool truncated = false;  // the body was longer than the limit; the rest was not read
};

struct Request {
    std::string method;   // "GET", "POST", ... as sent
    std::string target;   // the request target as sent (path and query)
    std::string path;     // the decoded URL path, without the query string
    std::string query;    // the raw query string after "?", possibly empty
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string remote;   // "host:port", an IPv6 host in square brackets
    // Set while the handler is tried on the connection's event loop first
    // (Plan::tryHere): a handler that would wait sets Reply::deferred instead.
    bool onLoop = false;

    // Reads at most `limit` bytes of the body; a body longer than the limit is
    // cut there and the connection is not reused. Set by the HTTPS layer; tests
    // set `body` instead.
    std::function<BodyRead(size_t limit)> bodyReader;
    std::string body;

    BodyRead readBody(size_t limit);

    // First value of a header, names compared without regard to case; empty when absent.
    std::string_view header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Value of the first cookie of that name (nullptr when none).
    const std::string* cookie(std::string_view name) const;
    // First value of a query parameter, percent-decoded ("+" is a blank); empty when absent.
    std::string queryParam(std::string_view name) const;
    // Host part of `remote` without port and brackets; empty when it does not split.
    std::string remoteHost() const;

private:
    mutable bool cookiesParsed_ = false;
    mutable std::vector<std::pair<std::string, std::string>> cookies_;
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    // When set, sent instead of `body` (static data such as the packed pages).
    std::string_view staticBody;
    bool useStatic = false;
    // Keeps alive what staticBody points into (the encoded state of a
    // revision, shared by every reply of it and never copied).
    std::shared_ptr<const std::string> keep;
    // The connection is closed after this reply (a refused origin).
    bool close = false;
    // Set by a handler tried on the event loop (Request::onLoop) that would
    // have to wait: nothing is answered nor changed, and the request runs
    // again on its queue.
    bool deferred = false;

    // Replaces every header of that name (compared without regard to case).
    void setHeader(std::string_view name, std::string_view value);
    // Adds one more header line (Set-Cookie).
    void addHeader(std::string_view name, std::string_view value);
    std::string_view header(std::string_view name) const;
    void setStatic(std::string_view bytes) { staticBody = bytes; useStatic = true; body.clear(); }
    void setShared(std::shared_ptr<const std::string> bytes) {
        setStatic(*bytes);
        keep = std::move(bytes);
    }
    std::string_view bodyView() const { return useStatic ? staticBody : std::string_view(body); }
};

// Host part of "host:port" ("[v6]:port", without the brackets); false when
// it does not split.
bool splitHost(std::string_view remote, std::string& host);

// ASCII case-insensitive equality (header names, header values like "100-continue").
using platform::iequals;

// A plain-text reply: the message and one line break, Content-Type
// "text/plain; charset=utf-8" and X-Content-Type-Options "nosniff".
void textReply(Reply& w, int status, std::string_view message);

using Handler = std::function<void(Reply&, Request&)>;

// What the HTTPS layer learns of a request from its headers alone, before it
// reads any byte of the body.
struct Plan {
    // The reply is already in the Reply (a refused origin): it is sent at
    // once, no body is read and the handler does not run.
    bool answered = false;
    // "" : a quick handler, run on the connection's own thread. Otherwise the
    // queue of work that may wait (a store's lock, the disk, an outside call):
    // requests of one queue start in their order of arrival, and a queue that
    // waits never holds up another.
    std::string queue;
    // Above 0: the most the handler reads of a body (a small unauthenticated
    // one); the layer reads it ahead, and never more than one byte past it.
    size_t bodyMax = 0;
    // Tried first on the loop, with its body in memory: the handler runs
    // there unless it would wait (Reply::deferred), then on its queue.
    bool tryHere = false;
};
using Planner = std::function<Plan(Reply&, const Request&)>;

// True when the request's Accept-Encoding takes gzip.
bool acceptsGzip(const Request& r);

// The path in clean form (no repeated slashes, no "." or ".." segments,
// rooted); equal to the input when it is already clean.
std::string cleanPath(std::string_view path);
// Percent-decoding of a URL path; the failure "chemin mal encodé" when an
// escape is malformed.
platform::Result<std::string> decodePath(std::string_view raw);

// Which request target is served. The origin form ("/path?query") and the
// absolute form ("https://host/path", whose host is dropped) are taken; the
// query ends at a "#". A path that does not start with "/" or does not decode
// is refused (400); a decoded path not in clean form gets a 301 to its clean
// form, the query kept (except for CONNECT, served as it is).
struct Target {
    enum Kind { Serve, Redirect, Refuse } kind = Refuse;
    std::string path;      // decoded (Serve, Redirect)
    std::string query;     // raw, after "?" (Serve, Redirect)
    std::string location;  // Redirect: the clean path percent-encoded, then "?" and the query
};
Target targetOf(std::string_view method, std::string_view target);
// A path for a Location header: the bytes a URL path may hold as they are,
// the others percent-encoded.
std::string escapePath(std::string_view p);

}  // namespace http
