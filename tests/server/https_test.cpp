// The HTTPS layer in-process with test handlers: bounded body reads and what
// they do to the connection, HEAD, path cleaning, handler failures, the
// worker pool, 100-continue and the header time limit.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <ctime>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/cert.h"
#include "server/https.h"
#include "tests/support/harness.h"

namespace {

struct Got {
    long status = 0;
    std::string body;
    std::string location;
    std::string contentLength;
    long newConnections = 0;
};

size_t onBody(char* p, size_t s, size_t n, void* ud) {
    static_cast<Got*>(ud)->body.append(p, s * n);
    return s * n;
}
size_t onHeader(char* p, size_t s, size_t n, void* ud) {
    std::string line(p, s * n);
    auto* g = static_cast<Got*>(ud);
    auto value = [&](size_t skip) {
        std::string v = line.substr(skip);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
        return v;
    };
    if (line.rfind("Location: ", 0) == 0) g->location = value(10);
    if (line.rfind("Content-Length: ", 0) == 0) g->contentLength = value(16);
    return s * n;
}

// One curl handle per test, so that kept-alive connections are reused.
class Curl {
public:
    explicit Curl(int port) : port_(port), c_(curl_easy_init()) {}
    ~Curl() { curl_easy_cleanup(c_); }
    Got go(const std::string& method, const std::string& path, const std::string& body = {},
           std::vector<std::string> headers = {}) {
        Got g;
        curl_easy_reset(c_);
        std::string url = "https://127.0.0.1:" + std::to_string(port_) + path;
        curl_easy_setopt(c_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c_, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(c_, CURLOPT_PROXY, "");
        curl_easy_setopt(c_, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c_, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(c_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c_, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(c_, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c_, CURLOPT_WRITEDATA, &g);
        curl_easy_setopt(c_, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c_, CURLOPT_HEADERDATA, &g);
        if (method == "HEAD") curl_easy_setopt(c_, CURLOPT_NOBODY, 1L);
        if (method == "POST") {
            curl_easy_setopt(c_, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(c_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        }
        curl_slist* hs = nullptr;
        for (auto& h : headers) hs = curl_slist_append(hs, h.c_str());
        curl_easy_setopt(c_, CURLOPT_HTTPHEADER, hs);
        CURLcode rc = curl_easy_perform(c_);
        EXPECT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc) << " " << path;
        curl_easy_getinfo(c_, CURLINFO_RESPONSE_CODE, &g.status);
        curl_easy_getinfo(c_, CURLINFO_NUM_CONNECTS, &g.newConnections);
        curl_slist_free_all(hs);
        return g;
    }

private:
    int port_;
    CURL* c_;
};

class Https : public ::testing::Test {
protected:
    void SetUp() override {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        ::signal(SIGPIPE, SIG_IGN);
        platform::Result<app::certFiles> cf = app::ensureCertWith(dir_.path(), {}, "");
        ASSERT_EQ(cf.error(), "");
        opts_.port = "0";
        opts_.certFile = cf->cert;
        opts_.keyFile = cf->key;
        opts_.workers = 3;
        opts_.loops = 2;
        opts_.workerStack = 8u << 20;
    }
    void start(http::Handler h) {
        platform::Status started = srv_.start(opts_, std::move(h));
        ASSERT_EQ(started.error(), "");
        port_ = srv_.port();
    }
    ovtest::TempDir dir_;
    https::Options opts_;
    https::Server srv_;
    int port_ = 0;
};

// Reads at most 10 bytes of the body and tells what it got.
void limitedEcho(http::Reply& w, http::Request& r) {
    http::BodyRead b = r.readBody(10);
    w.status = 200;
    w.setHeader("Content-Type", "text/plain");
    w.body = b.data + "|" + (b.truncated ? "long" : "whole") + "|" + (b.ok ? "ok" : "err");
}

}  // namespace

// A plain TCP connection to the server on 127.0.0.1, reads timing out after
// 20 s; -1 (and a test failure) when it cannot connect.
int connectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ADD_FAILURE() << "connexion impossible au port " << port;
        ::close(fd);
        return -1;
    }
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

TEST_F(Https, BodyLimitAndConnectionReuse) {
    start(limitedEcho);
    Curl c(port_);
    struct Case {
        std::string body;
        std::vector<std::string> headers;
        std::string reply;
        bool closes;  // the connection is not reused after a body left unread
    } cases[] = {
        {"", {}, "|whole|ok", false},
        {"abcde", {}, "abcde|whole|ok", false},
        {"0123456789", {}, "0123456789|whole|ok", false},
        {"0123456789X", {}, "0123456789|long|ok", true},
        {std::string(300000, 'z'), {}, "zzzzzzzzzz|long|ok", true},
        {"0123456789", {"Transfer-Encoding: chunked"}, "0123456789|whole|ok", false},
        {"0123456789AB", {"Transfer-Encoding: chunked"}, "0123456789|long|ok", true},
        {"abc", {"Expect: 100-continue"}, "abc|whole|ok", false},
    };
    // A first request opens the connection.
    EXPECT_EQ(c.go("GET", "/").body, "|whole|ok");
    bool closed = false;
    for (auto& k : cases) {
        SCOPED_TRACE(k.body.substr(0, 20));
        Got g = c.go("POST", "/", k.body, k.headers);
        EXPECT_EQ(g.status, 200);
        EXPECT_EQ(g.body, k.reply);
        EXPECT_EQ(g.newConnections, closed ? 1 : 0);
        closed = k.closes;
    }
}

TEST_F(Https, HeadCleanPathsAndFailures) {
    std::atomic<int> calls{0};
    start([&](http::Reply& w, http::Request& r) {
        ++calls;
        if (r.path == "/boom") throw std::runtime_error("boom");
        w.status = 200;
        w.setHeader("Content-Type", "text/plain");
        w.body = r.method + " " + r.path + " ?" + r.query;
    });
    Curl c(port_);
    Got head = c.go("HEAD", "/x");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.contentLength, "9");  // "HEAD /x ?"

    struct Case { const char* path; const char* location; } moved[] = {
        {"//nouveau", "/nouveau"},
        {"/nouveau/./api/../", "/nouveau/"},
        {"/a//b/../c?x=1&y=%20", "/a/c?x=1&y=%20"},
        {"/%2e%2e/ancien", "/ancien"},
        {"/a/../%C3%A9cole%20x", "/%C3%A9cole%20x"},
    };
    int before = calls;
    for (auto& m : moved) {
        Got g = c.go("GET", m.path);
        EXPECT_EQ(g.status, 301) << m.path;
        EXPECT_EQ(g.location, m.location) << m.path;
    }
    EXPECT_EQ(calls, before);  // the handler never saw them

    Got dec = c.go("GET", "/%C3%A9cole%20x?q=1");
    EXPECT_EQ(dec.body, "GET /\xC3\xA9" "cole x ?q=1");
    EXPECT_EQ(c.go("GET", "/bad%zz").status, 400);
    Got boom = c.go("GET", "/boom");
    EXPECT_EQ(boom.status, 500);
    EXPECT_EQ(c.go("GET", "/after").status, 200);
}

TEST_F(Https, ABlockedHandlerDoesNotStallOthers) {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    start([&](http::Reply& w, http::Request& r) {
        if (r.path == "/wait") {
            std::unique_lock<std::mutex> lk(mu);
            cv.wait(lk, [&] { return released; });
        } else if (r.path == "/release") {
            std::lock_guard<std::mutex> lk(mu);
            released = true;
            cv.notify_all();
        }
        w.status = 200;
        w.body = r.path;
    });
    auto waiting = std::async(std::launch::async, [&] { return Curl(port_).go("GET", "/wait"); });
    auto waiting2 = std::async(std::launch::async, [&] { return Curl(port_).go("GET", "/wait"); });
    // Two threads are held; the third answers the others.
    Curl c(port_);
    EXPECT_EQ(c.go("GET", "/release").body, "/release");
    EXPECT_EQ(waiting.get().body, "/wait");
    EXPECT_EQ(waiting2.get().body, "/wait");
}

TEST_F(Https, SlowHeadersAreCutAndPlainHttpGetsNoAnswer) {
    opts_.limits.headerSeconds = 1;
    start([](http::Reply& w, http::Request&) { w.body = "x"; });

    auto connectTcp = [&] { return connectLoopback(port_); };

    // Plain HTTP on the TLS port: the handshake fails, no HTTP reply comes.
    {
        int fd = connectTcp();
        std::string req = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
        std::string got;
        char buf[512];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, size_t(n));
        EXPECT_EQ(got.find("HTTP/"), std::string::npos);
        EXPECT_EQ(n, 0);  // closed by the server, not by the receive time limit
        ::close(fd);
    }

    // Headers sent a byte at a time are cut off at the header time limit,
    // however long the client keeps sending.
    {
        int fd = connectTcp();
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        ASSERT_EQ(SSL_connect(ssl), 1);
        std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + std::string(4000, 'a');
        bool cut = false;
        for (char ch : req) {
            if (SSL_write(ssl, &ch, 1) != 1) {
                cut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        char buf[256];
        int n = SSL_read(ssl, buf, sizeof buf);
        EXPECT_TRUE(cut);
        EXPECT_LE(n, 0);  // nothing answered
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ERR_clear_error();
        ::close(fd);
    }
    // The server still serves.
    EXPECT_EQ(Curl(port_).go("GET", "/").status, 200);
}

// Sends a request over TLS in pieces and returns the status line the server answers.
std::string statusLineFor(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "connect";
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::string got;
    if (SSL_connect(ssl) == 1) {
        for (size_t off = 0; off < request.size(); off += 16384) {
            size_t n = std::min<size_t>(16384, request.size() - off);
            if (SSL_write(ssl, request.data() + off, int(n)) <= 0) break;  // the server may answer early
        }
        char buf[512];
        int n;
        while (got.find("\r\n") == std::string::npos && (n = SSL_read(ssl, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    return got.substr(0, got.find("\r\n"));
}

TEST_F(Https, RequestHeadersAreBoundedInTotalHoweverManyLinesTheyTake) {
    ::signal(SIGPIPE, SIG_IGN);
    start([](http::Reply& w, http::Request& r) {
        w.status = 200;
        w.body = std::to_string(r.headers.size());
    });
    auto request = [](size_t lines) {
        std::string q = "GET / HTTP/1.1\r\nHost: x\r\n";
        for (size_t i = 0; i < lines; ++i) q += "X-A: b\r\n";
        return q + "\r\n";
    };
    // 1.2 MB or 80 KB of small lines are over the 64 KiB limit; a few thousand lines are fine.
    EXPECT_EQ(statusLineFor(port_, request(150000)), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(statusLineFor(port_, request(10000)), "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(statusLineFor(port_, request(5000)), "HTTP/1.1 200 OK");
}

// The time limits apply to the reads and writes only: a handler that takes
// longer than every limit still answers on its kept-alive connection, and
// that connection is closed once it stays silent past the idle limit. A small
// body sent apart from its headers is waited for.
TEST_F(Https, TimeLimitsCountOnlyTheWaitOnThePeer) {
    ::signal(SIGPIPE, SIG_IGN);
    opts_.limits.headerSeconds = 1;
    opts_.limits.requestSeconds = 1;
    opts_.limits.writeSeconds = 1;
    opts_.limits.idleSeconds = 1;
    start([](http::Reply& w, http::Request& r) {
        if (r.path == "/slow") std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        http::BodyRead b = r.readBody(100);
        w.status = 200;
        w.body = r.path + ":" + b.data;
    });
    int fd = connectLoopback(port_);
    ASSERT_GE(fd, 0);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_connect(ssl), 1);
    auto send = [&](const std::string& s) { return SSL_write(ssl, s.data(), int(s.size())) == int(s.size()); };
    // Reads one reply (headers and the body its Content-Length gives).
    auto reply = [&]() {
        std::string got;
        char buf[512];
        for (;;) {
            size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t cl = got.find("Content-Length: ");
                if (cl != std::string::npos && got.size() >= end + 4 + std::stoul(got.substr(cl + 16))) break;
            }
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        size_t end = got.find("\r\n\r\n");
        return end == std::string::npos ? got : got.substr(0, got.find("\r\n")) + "|" + got.substr(end + 4);
    };
    auto post = [](const std::string& path, const std::string& body) {
        return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    };

    std::string split = post("/split", "abc");
    ASSERT_TRUE(send(split.substr(0, split.size() - 3)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(send("abc"));
    EXPECT_EQ(reply(), "HTTP/1.1 200 OK|/split:abc");

    ASSERT_TRUE(send(post("/slow", "x")));
    EXPECT_EQ(reply(), "HTTP/1.1 200 OK|/slow:x");
    ASSERT_TRUE(send(post("/after", "yz")));
    EXPECT_EQ(reply(), "HTTP/1.1 200 OK|/after:yz");

    // Silent past the idle limit: the server closes the connection (this
    // side's 20 s receive limit would end the read with EAGAIN instead).
    char buf[64];
    errno = 0;
    EXPECT_LE(SSL_read(ssl, buf, sizeof buf), 0);
    EXPECT_NE(errno, EAGAIN);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    ::close(fd);
}

namespace {

// One TLS connection from a loopback source address, for the cases curl
// cannot make (a body announced and never sent, connections held open).
struct Tls {
    int fd = -1;
    SSL_CTX* ctx = nullptr;
    SSL* ssl = nullptr;
    explicit Tls(int port, const char* source = "127.0.0.1", bool handshake = true) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &src.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ADD_FAILURE() << "connexion impossible";
            return;
        }
        timeval tv{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (!handshake) return;
        ctx = SSL_CTX_new(TLS_client_method());
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1) {
            SSL_free(ssl);
            ssl = nullptr;
        }
    }
    ~Tls() {
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        ERR_clear_error();
        if (fd >= 0) ::close(fd);
    }
    bool ok() const { return ssl != nullptr; }
    bool send(const std::string& s) { return ssl && SSL_write(ssl, s.data(), int(s.size())) == int(s.size()); }
    // One reply: "status line|Connection header|body"; "" when none came.
    std::string reply() {
        if (!ssl) return "";
        std::string got;
        char buf[4096];
        for (;;) {
            size_t end = got.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t cl = got.find("Content-Length: ");
                if (cl != std::string::npos && got.size() >= end + 4 + std::stoul(got.substr(cl + 16))) break;
            }
            int n = SSL_read(ssl, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        size_t end = got.find("\r\n\r\n");
        if (end == std::string::npos) return "";
        std::string conn;
        size_t c = got.find("Connection: ");
        if (c != std::string::npos && c < end) conn = got.substr(c + 12, got.find("\r\n", c) - c - 12);
        return got.substr(0, got.find("\r\n")) + "|" + conn + "|" + got.substr(end + 4);
    }
    // True when the server closed the connection (before any TLS, or after a reply).
    bool closedByServer() {
        char buf[256];
        errno = 0;
        ssize_t n;
        if (ssl) {
            int r = SSL_read(ssl, buf, sizeof buf);
            return r <= 0 && errno != EAGAIN;
        }
        n = ::recv(fd, buf, sizeof buf, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }
};

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

}  // namespace

// The planner sees every request from its headers: a refusal is answered at
// once and closed, without reading the body it announces; a small bounded
// body is read on the loop, so that a client that never sends it holds no
// thread of the pool; the queues keep one kind of work from waiting on
// another, and quick requests from waiting on any.
TEST_F(Https, PlannerRefusesBoundsAndSeparatesQueues) {
    opts_.workers = 3;
    opts_.queueWorkers = 1;
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    std::atomic<int> calls{0};
    opts_.planner = [](http::Reply& w, const http::Request& r) {
        http::Plan p;
        if (r.path == "/refuse") {
            http::textReply(w, 403, "Accès refusé");
            p.answered = true;
        } else if (r.path.rfind("/a/", 0) == 0) {
            p.queue = "a";
        } else if (r.path.rfind("/b/", 0) == 0) {
            p.queue = "b";
            p.bodyMax = 10;
        }
        return p;
    };
    start([&](http::Reply& w, http::Request& r) {
        ++calls;
        if (r.path == "/a/wait") {
            std::unique_lock<std::mutex> lk(mu);
            cv.wait(lk, [&] { return released; });
        }
        http::BodyRead b = r.readBody(10);
        w.status = 200;
        w.body = r.path + ":" + b.data + (b.truncated ? ":long" : "");
    });

    // Refused from its headers: a million bytes announced, none sent, the
    // 403 comes at once and the connection is closed after it.
    {
        Tls t(port_);
        ASSERT_TRUE(t.send("POST /refuse HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n"));
        EXPECT_EQ(t.reply(), "HTTP/1.1 403 Forbidden|close|Accès refusé\n");
        EXPECT_TRUE(t.closedByServer());
        EXPECT_EQ(calls, 0);
    }

    // Queue "a" is held by a request waiting on a lock; the next of "a" waits
    // its turn, while "b" and the quick requests are answered.
    Tls waiting(port_), queued(port_);
    ASSERT_TRUE(waiting.send(get("/a/wait")));
    ASSERT_TRUE(queued.send(get("/a/next")));
    // Small bodies announced and never sent: each waits on the loop, not on a
    // thread of the pool (there are three).
    std::vector<std::unique_ptr<Tls>> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<Tls>(port_));
        ASSERT_TRUE(silent.back()->send("POST /b/login HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n0123"));
    }
    {
        Tls t(port_);
        ASSERT_TRUE(t.send(get("/quick")));
        EXPECT_EQ(t.reply(), "HTTP/1.1 200 OK||/quick:");
        ASSERT_TRUE(t.send("POST /b/x HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nxyz"));
        EXPECT_EQ(t.reply(), "HTTP/1.1 200 OK||/b/x:xyz");
        // A body over the bound is cut there without being read to its end.
        ASSERT_TRUE(t.send("POST /b/big HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n" + std::string(20, 'z')));
        EXPECT_EQ(t.reply(), "HTTP/1.1 200 OK|close|/b/big:zzzzzzzzzz:long");
    }
    {
        std::lock_guard<std::mutex> lk(mu);
        released = true;
        cv.notify_all();
    }
    EXPECT_EQ(waiting.reply(), "HTTP/1.1 200 OK||/a/wait:");
    EXPECT_EQ(queued.reply(), "HTTP/1.1 200 OK||/a/next:");
}

// Connections are bounded per address and in all: beyond one address's
// share a newcomer is closed before any TLS while other addresses are served;
// when all places are taken an idle kept-alive connection gives its place,
// and when none is idle the newcomer is closed.
TEST_F(Https, ConnectionsAreBoundedPerAddressAndInAll) {
    opts_.limits.maxPerAddress = 3;
    opts_.limits.maxConnections = 5;
    start([](http::Reply& w, http::Request&) {
        w.status = 200;
        w.body = "ok";
    });
    {
        std::vector<std::unique_ptr<Tls>> held;
        for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<Tls>(port_, "127.0.0.1", false));
        Tls over(port_, "127.0.0.1", false);
        EXPECT_TRUE(over.closedByServer());
        Tls other(port_, "127.0.0.2");
        ASSERT_TRUE(other.send(get("/")));
        EXPECT_EQ(other.reply(), "HTTP/1.1 200 OK||ok");
    }
    // The places come back once those connections are gone (the server sees
    // them go a moment later).
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
        Tls again(port_, "127.0.0.1");
        served = again.send(get("/")) && again.reply() == "HTTP/1.1 200 OK||ok";
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);

    // Five kept-alive connections, idle after one request each: a sixth
    // newcomer is served in the place of one of them.
    std::vector<std::unique_ptr<Tls>> idle;
    const char* sources[] = {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"};
    for (const char* s : sources) {
        idle.push_back(std::make_unique<Tls>(port_, s));
        ASSERT_TRUE(idle.back()->send(get("/")));
        ASSERT_EQ(idle.back()->reply(), "HTTP/1.1 200 OK||ok");
    }
    Tls newcomer(port_, "127.0.0.8");
    ASSERT_TRUE(newcomer.send(get("/")));
    EXPECT_EQ(newcomer.reply(), "HTTP/1.1 200 OK||ok");
    int closed = 0;
    for (auto& c : idle) {
        if (!c->send(get("/")) || c->reply().empty()) ++closed;
    }
    EXPECT_EQ(closed, 1);
}

// A request tried on the loop first runs there when its handler does not
// have to wait, and runs again on its queue, with its whole body, when the
// handler defers it.
TEST_F(Https, TriedOnTheLoopThenOnItsQueue) {
    opts_.planner = [](http::Reply&, const http::Request&) {
        http::Plan p;
        p.queue = "q";
        p.tryHere = true;
        return p;
    };
    std::atomic<int> deferred{0};
    start([&](http::Reply& w, http::Request& r) {
        if (r.onLoop && r.path == "/wait") {
            ++deferred;
            w.deferred = true;
            return;
        }
        http::BodyRead b = r.readBody(100);
        w.status = 200;
        w.body = std::string(r.onLoop ? "boucle:" : "file:") + b.data;
    });
    Curl c(port_);
    EXPECT_EQ(c.go("POST", "/here", "abc").body, "boucle:abc");
    Got g = c.go("POST", "/wait", "xyz");
    EXPECT_EQ(g.body, "file:xyz");
    EXPECT_EQ(deferred, 1);
    Got again = c.go("POST", "/here", "123");
    EXPECT_EQ(again.body, "boucle:123");
    EXPECT_EQ(again.newConnections, 0);  // the deferred request left the connection reusable
    // A body read on demand (over 64 KiB) is never tried on the loop.
    EXPECT_EQ(c.go("POST", "/wait", std::string(70000, 'b')).body, "file:" + std::string(100, 'b'));
    EXPECT_EQ(deferred, 1);
}
