// A small plain-HTTP/1.1 server on 127.0.0.1 for the tests: it records every
// request and answers with what the test's handler returns. One connection at
// a time, one request per connection ("Connection: close").
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

namespace fake {

// Listens on the loopback interface and gives the test both sides of an exchange: the requests
// received and control over the answers. The constructor binds a port and starts one thread, which
// accepts a connection, parses the head, reads the body, records the request, then asks the
// handler for a Resp and sends it. mu_ guards the handler and the recorded list, shared by that
// thread and the test. A request is recorded before it is answered, so a client that has its
// answer will find its request in the list.
struct Req {
    std::string method, target, path, query;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    // Names must be given in lower case, as they are stored: "Content-Type" finds nothing. A
    // missing header and an empty one both give "".
    std::string header(const std::string& n) const {
        auto it = headers.find(n);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Resp {
    int status = 200;
    std::string body;
    std::string type = "application/json";
    bool drop = false;  // close the connection without any answer
};

using Handler = std::function<Resp(const Req&)>;

class Server {
public:
    explicit Server(Handler h = nullptr) : h_(std::move(h)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A port below the kernel's ephemeral range, as every test port.
        bool bound = false;
        // Another process can take the port between freePort() and bind, so up to 50 ports are
        // tried before port 0 lets the kernel choose.
        for (int tries = 0; tries < 50 && !bound; ++tries) {
            a.sin_port = htons(uint16_t(ovtest::freePort()));
            bound = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        if (!bound) {
            a.sin_port = 0;
            ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        ::listen(fd_, 16);
        // Reads the address back because after a bind to port 0 only the kernel knows the number.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, once the socket listens and port_ is set; the thread uses members such as
        // mu_, which exist before the constructor body runs.
        th_ = std::thread([this] { run(); });
    }
    ~Server() {
        // Set before shutdown wakes accept4, so that run() finds the flag when the call fails and
        // returns instead of trying again.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (th_.joinable()) th_.join();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void handle(Handler h) {
        std::lock_guard<std::mutex> l(mu_);
        h_ = std::move(h);
    }
    // Returns a copy, so the caller can walk through it while the server thread records more.
    std::vector<Req> requests() {
        std::lock_guard<std::mutex> l(mu_);
        return reqs_;
    }
    std::vector<Req> requestsTo(const std::string& path) {
        std::vector<Req> out;
        for (auto& r : requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> l(mu_);
        reqs_.clear();
    }

private:
    void run() {
        while (!stop_) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (stop_) return;
                continue;
            }
            // The connections share one thread, so a client that goes silent must not hold it:
            // after ten seconds without data recv fails.
            timeval tv{10, 0};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            serveOne(c);
            ::close(c);
        }
    }

    void serveOne(int c) {
        std::string in;
        char buf[65536];
        size_t hdrEnd;
        // Reads up to the blank line that ends the head. Body bytes that came with it stay in the
        // buffer and are taken over below. A connection that ends sooner is not recorded.
        while ((hdrEnd = in.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            in.append(buf, size_t(n));
        }
        Req r;
        std::string head = in.substr(0, hdrEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // The target lies between the first and the last space: "GET /a?x=1 HTTP/1.1" gives the
        // method GET, the path /a and the query x=1.
        size_t s1 = first.find(' '), s2 = first.rfind(' ');
        r.method = first.substr(0, s1);
        r.target = first.substr(s1 + 1, s2 - s1 - 1);
        size_t q = r.target.find('?');
        r.path = r.target.substr(0, q);
        if (q != std::string::npos) r.query = r.target.substr(q + 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
                // Skips the spaces after the colon; a value of spaces alone becomes "". A repeated
                // header keeps its last value.
                size_t v = line.find_first_not_of(' ', colon + 1);
                r.headers[name] = v == std::string::npos ? "" : line.substr(v);
            }
            pos = e + 2;
        }
        size_t want = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
        r.body = in.substr(hdrEnd + 4);
        while (r.body.size() < want) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            // A body cut short is still recorded and answered, with the bytes that came.
            if (n <= 0) break;
            r.body.append(buf, size_t(n));
        }
        Handler h;
        {
            std::lock_guard<std::mutex> l(mu_);
            reqs_.push_back(r);
            // Copied under the lock and called outside it, so a handler can itself call requests()
            // or handle() without a deadlock.
            h = h_;
        }
        Resp out = h ? h(r) : Resp{404, "{}"};
        if (out.drop) return;
        std::string msg = "HTTP/1.1 " + std::to_string(out.status) + " X\r\nContent-Type: " + out.type +
                          "\r\nContent-Length: " + std::to_string(out.body.size()) + "\r\nConnection: close\r\n\r\n" +
                          out.body;
        size_t off = 0;
        // send may take just part of the message, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; otherwise SIGPIPE could end the test process.
        while (off < msg.size()) {
            ssize_t n = ::send(c, msg.data() + off, msg.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += size_t(n);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread th_;
    std::mutex mu_;
    Handler h_;
    std::vector<Req> reqs_;
};

// Value of one field of a form-encoded body (the few escapes Google's clients use).
inline std::string formValue(const std::string& body, const std::string& key) {
    size_t pos = 0;
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos) amp = body.size();
        std::string kv = body.substr(pos, amp - pos);
        size_t eq = kv.find('=');
        // The key is compared as sent, without decoding, and the first match wins.
        if (kv.substr(0, eq) == key) {
            std::string v = eq == std::string::npos ? "" : kv.substr(eq + 1), out;
            for (size_t i = 0; i < v.size(); ++i) {
                if (v[i] == '+') out += ' ';
                else if (v[i] == '%' && i + 2 < v.size()) {
                    // "a%3Ab+c" gives "a:b c". A % with fewer than two characters after it is
                    // copied as it is.
                    out += char(std::stoi(v.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else out += v[i];
            }
            return out;
        }
        pos = amp + 1;
    }
    return "";
}

}  // namespace fake
