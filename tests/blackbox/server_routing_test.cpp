// Routing of the real server over HTTPS: chooser page, store folders,
// redirects, clean paths, refusals by origin and plain HTTP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include "pages/pages.h"
#include "app/router.h"
#include "tests/support/harness.h"

using namespace ovtest;

namespace {

// Opens a plain TCP connection to the loopback address, with no TLS handshake, and returns a
// descriptor the caller must close, or -1 if the connection fails. The port is given in host byte
// order and converted here.
int connectTcp(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Bounds each blocking read to 30 seconds. Without it, a server that kept the connection open
    // and silent would hang the test; with it, recv returns -1 and the caller's check for a clean
    // close fails.
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

}  // namespace

TEST(ServerRouting, Table) {
    Server s;
    ASSERT_TRUE(s.running()) << s.output();
    // One request and its expected answer. An empty location means the header must be absent or
    // empty, and nosniff works the same way. Rows with anyBody set leave the body unchecked, so
    // their empty body is not an expectation.
    struct Case {
        const char* method;
        const char* path;
        long status;
        std::string body;  // exact, unless `anyBody`
        const char* location;
        bool nosniff;
        bool anyBody = false;
    } cases[] = {
        {"GET", "/", 200, std::string(app::chooserPage()), "", false},
        {"GET", "/nouveau", 302, "", "/nouveau/", false, true},
        {"POST", "/ancien", 302, "", "/ancien/", false, true},
        {"GET", "/nouveau/", 200, std::string(pages::packed("nouveau")), "", true},
        {"GET", "/ancien/", 200, std::string(pages::packed("ancien")), "", true},
        {"GET", "/inconnu", 404, "404 page not found\n", "", true},
        {"GET", "/inconnu/x", 404, "404 page not found\n", "", true},
        {"GET", "//nouveau", 301, "", "/nouveau", false, true},
        {"GET", "/nouveau/./api/../", 301, "", "/nouveau/", false, true},
        {"GET", "/ancien//api/state?x=1", 301, "", "/ancien/api/state?x=1", false, true},
        {"POST", "/a/b/../../nouveau/api/sync", 301, "", "/nouveau/api/sync", false, true},
    };
    // Each row checks a single response, not the end of a redirect chain. For example, "//nouveau"
    // expects a 301 to "/nouveau", and the row for that path separately expects a 302 to
    // "/nouveau/". Cleaning must keep a trailing slash and the query: "/ancien//api/state?x=1"
    // becomes "/ancien/api/state?x=1".
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        RequestOptions o;
        o.method = c.method;
        Response r = request(s.port(), c.path, o);
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.status, c.status);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two entire pages; the
        // failure shows just the first 200 bytes received.
        if (!c.anyBody) {
            EXPECT_TRUE(r.body == c.body) << r.body.substr(0, 200);
        }
        EXPECT_EQ(r.headers.count("location") ? r.headers["location"] : "", c.location);
        EXPECT_EQ(r.headers.count("x-content-type-options") ? r.headers["x-content-type-options"] : "",
                  c.nosniff ? "nosniff" : "");
        if (c.status == 404) {
            EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
        }
        if (std::string(c.path) == "/") {
            EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
            EXPECT_EQ(r.headers.count("cache-control"), 0u);
        }
    }
}

TEST(ServerRouting, OriginClasses) {
    ServerOptions o;
    o.env["LOCAL_CIDRS"] = "127.0.0.1/32";
    o.env["REMOTE_CIDRS"] = "127.0.0.2/32";
    Server s(o);
    ASSERT_TRUE(s.running()) << s.output();
    struct Case { const char* source; const char* path; long status; } cases[] = {
        {"127.0.0.1", "/", 200},
        {"127.0.0.2", "/", 200},
        {"127.0.0.2", "/nouveau", 302},
        {"127.0.0.3", "/", 403},
        {"127.0.0.3", "/nouveau", 403},
        {"127.0.0.3", "/nouveau/", 403},
        {"127.0.0.3", "/nouveau/api/session", 403},
        {"127.0.0.3", "/inconnu", 403},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.path);
        RequestOptions ro;
        ro.sourceIp = c.source;
        Response r = request(s.port(), c.path, ro);
        EXPECT_EQ(r.status, c.status) << r.error;
        if (c.status == 403) {
            EXPECT_EQ(r.body, "Accès refusé\n");
            EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
        }
    }
}

// Plain HTTP on the TLS port of the real binary gets no HTTP answer and the
// server keeps serving. Headers sent too slowly are cut by the HTTPS layer
// (Https.SlowHeadersAreCutAndPlainHttpGetsNoAnswer, with a 1 s limit instead
// of the binary's 10 s).
TEST(ServerRouting, PlainHttpGetsNoAnswer) {
    ::signal(SIGPIPE, SIG_IGN);
    Server s;
    ASSERT_TRUE(s.running()) << s.output();
    {
        int fd = connectTcp(s.port());
        ASSERT_GE(fd, 0);
        std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
        std::string got;
        char buf[512];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, size_t(n));
        EXPECT_EQ(got.find("HTTP/"), std::string::npos) << got;
        // The loop leaves n at 0 on an orderly close, whereas a timeout or a reset gives -1.
        EXPECT_EQ(n, 0);  // closed by the server
        ::close(fd);
    }
    // A fresh HTTPS request shows that the rejected connection did not stop the server.
    EXPECT_EQ(request(s.port(), "/").status, 200);
}
