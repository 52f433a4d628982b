// The HTTPS layer on Boost.Beast and Asio: the only place that knows them.
// Connections are served asynchronously by a fixed pool of threads with large
// stacks that share one io context. A request without a body or with a small
// one runs its handler on the thread that read it; a handler waiting on a
// lock or a slow outside call holds only that thread while the others go on
// serving. Handlers of larger bodies run on separate body workers and read
// their body on demand from the io threads.
//
// Time limits: each connection carries the deadline of the read or write it
// is waiting on, and one sweep, four times a second, closes the connections
// whose deadline has passed. Starting and ending an operation is then a store
// of one number, instead of a timer set and cancelled (a round through the io
// threads) around every read and write.
#include "server/https.h"
#include "server/tls_policy.h"

#include <pthread.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace https {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

// A fixed pool of threads with large stacks (deep JSON is parsed recursively).
class WorkerPool {
public:
    std::string start(int n, size_t stack) {
        for (int i = 0; i < n; ++i) {
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, stack);
            pthread_t t;
            int rc = pthread_create(&t, &attr, &WorkerPool::run, this);
            pthread_attr_destroy(&attr);
            if (rc != 0) {
                if (threads_.empty()) return "impossible de créer les fils de traitement";
                break;
            }
            threads_.push_back(t);
        }
        return {};
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lk(mu_);
            q_.push_back(std::move(job));
        }
        cv_.notify_one();
    }
    void shutdown() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto t : threads_) pthread_join(t, nullptr);
        threads_.clear();
    }

private:
    static void* run(void* self) {
        auto* p = static_cast<WorkerPool*>(self);
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lk(p->mu_);
                p->cv_.wait(lk, [&] { return p->stop_ || !p->q_.empty(); });
                if (p->q_.empty()) return nullptr;
                job = std::move(p->q_.front());
                p->q_.pop_front();
            }
            job();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
    bool stop_ = false;
    std::vector<pthread_t> threads_;
};

using http::iequals;

// The Date header, computed once per second per thread.
std::string_view httpDate() {
    thread_local std::time_t last = 0;
    thread_local char buf[64];
    std::time_t now = std::time(nullptr);
    if (now != last) {
        last = now;
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    }
    return buf;
}

// A path for a Location header: the bytes a URL path may hold as they are,
// the others percent-encoded.
std::string escapePath(std::string_view p) {
    static const char* hx = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : p) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("-_.~$&+,/:;=@").find(char(c)) != std::string_view::npos;
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += hx[c >> 4];
            out += hx[c & 15];
        }
    }
    return out;
}

std::string htmlEscape(std::string_view s) {
    std::string o;
    for (char c : s) {
        switch (c) {
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '&': o += "&amp;"; break;
        case '"': o += "&#34;"; break;
        case '\'': o += "&#39;"; break;
        default: o += c;
        }
    }
    return o;
}

std::string sysText(const boost::system::error_code& ec) {
    if (ec == net::error::address_in_use) return "adresse déjà utilisée";
    if (ec == net::error::access_denied) return "permission refusée";
    if (ec.value() == EADDRNOTAVAIL) return "adresse indisponible";
    return ec.message();
}

std::string sslErrText() {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e) return "erreur inconnue";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kNoDeadline = INT64_MAX;
constexpr auto kSweepEvery = std::chrono::milliseconds(250);

int64_t ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

// What the sweep sees of a connection: the deadline of the operation it
// waits on (kNoDeadline when none is pending).
struct TimedConn {
    virtual ~TimedConn() = default;
    // Closes the connection (on its own executor) if its deadline has passed by then.
    virtual void expire() = 0;
    std::atomic<int64_t> armed{kNoDeadline};
};

}  // namespace

struct Server::Impl {
    Options opt;
    http::Handler handler;
    net::io_context ioc;
    ssl::context ctx{ssl::context::tls_server};
    std::optional<tcp::acceptor> acceptor;
    std::vector<pthread_t> io;
    WorkerPool bodyWorkers;
    int port = 0;
    std::mutex doneMu;
    std::condition_variable doneCv;
    bool stopped = false;
    std::atomic<bool> stopping{false};
    bool running = false;

    std::mutex connMu;
    std::vector<std::weak_ptr<TimedConn>> conns;  // under connMu
    std::optional<net::steady_timer> sweepTimer;

    void accept();
    void sweep();
};

namespace {

class Session : public TimedConn, public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket sock, Server::Impl& srv) : stream_(std::move(sock), srv.ctx), srv_(srv) {
        // The TLS record buffers stay with the connection between requests
        // (about 34 KB) instead of being allocated and freed around every
        // read and write of a kept-alive connection.
        SSL_clear_mode(stream_.native_handle(), SSL_MODE_RELEASE_BUFFERS);
        boost::system::error_code ec;
        auto ep = lowest().remote_endpoint(ec);
        if (!ec) {
            auto a = ep.address();
            if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
            remote_ = a.is_v6() ? "[" + a.to_string() + "]:" + std::to_string(ep.port())
                                : a.to_string() + ":" + std::to_string(ep.port());
        }
    }

    void run() {
        {
            std::lock_guard<std::mutex> lk(srv_.connMu);
            srv_.conns.push_back(weak_from_this());
        }
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            self->expiresAfter(std::chrono::seconds(self->srv_.opt.headerSeconds));
            self->arm();
            self->stream_.async_handshake(ssl::stream_base::server,
                                          [self](const boost::system::error_code& ec) {
                                              self->disarm();
                                              if (ec) return self->closeNow();
                                              self->readHeader();
                                          });
        });
    }

    void expire() override {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->armed.load(std::memory_order_relaxed) > ticks(Clock::now())) return;  // met in time
            boost::system::error_code ignored;
            self->lowest().close(ignored);  // the pending operation ends with an error
        });
    }

private:
    using Parser = bhttp::request_parser<bhttp::buffer_body>;

    tcp::socket& lowest() { return beast::get_lowest_layer(stream_); }

    // The time limit of the next operations, then armed while one is pending.
    void expiresAfter(Clock::duration d) { expiry_ = Clock::now() + d; }
    void expiresAt(Clock::time_point t) { expiry_ = t; }
    void arm() { armed.store(ticks(expiry_), std::memory_order_relaxed); }
    void disarm() { armed.store(kNoDeadline, std::memory_order_relaxed); }

    // Between two requests: wait (at most the idle time) for the first byte
    // of the next one, then give its headers their own time limit.
    void waitNext() {
        if (buf_.size() > 0) return readHeader();
        expiresAfter(std::chrono::seconds(srv_.opt.idleSeconds));
        arm();
        stream_.async_read_some(buf_.prepare(4096),
                                [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
                                    self->disarm();
                                    if (ec) return self->closeNow();
                                    self->buf_.commit(n);
                                    self->readHeader();
                                });
    }

    // The request headers, at most headerMax bytes in all (however many lines
    // they are spread over): bytes are read here and handed to the parser, so
    // that the total is counted across reads.
    static constexpr size_t headerMax = 1u << 20;

    void readHeader() {
        parser_.emplace();
        parser_->header_limit(headerMax);
        parser_->body_limit(boost::none);
        headerBytes_ = 0;
        reqDeadline_ = Clock::now() + std::chrono::seconds(srv_.opt.requestSeconds);
        expiresAfter(std::chrono::seconds(srv_.opt.headerSeconds));
        feedHeader();
    }

    void feedHeader() {
        // Headers already received whole are parsed here, without another
        // round through the io threads.
        if (buf_.size() > 0) {
            boost::system::error_code ec;
            size_t used = parser_->put(buf_.data(), ec);
            buf_.consume(used);
            headerBytes_ += used;
            if (!ec && parser_->is_header_done()) return onHeader(ec);
            if (ec && ec != bhttp::error::need_more) return onHeader(ec);
            if (headerBytes_ + buf_.size() > headerMax) return onHeader(bhttp::error::header_limit);
        }
        arm();
        stream_.async_read_some(buf_.prepare(16384),
                                [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
                                    self->disarm();
                                    if (ec) return self->onHeader(ec);
                                    self->buf_.commit(n);
                                    self->feedHeader();
                                });
    }

    void onHeader(const boost::system::error_code& ec) {
        if (ec) {
            if (ec == bhttp::error::header_limit) return replyError(431, "Request Header Fields Too Large");
            if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
                ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
                return replyError(400, "Bad Request");
            return closeNow();
        }
        auto& msg = parser_->get();
        req_ = http::Request();
        rep_ = http::Reply();
        bodyTaken_ = false;
        req_.method = std::string(msg.method_string());
        req_.target = std::string(msg.target());
        req_.remote = remote_;
        for (auto& f : msg) req_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));

        std::string_view target = req_.target;
        if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
            size_t s = target.find('/', target.find("://") + 3);
            target = s == std::string_view::npos ? std::string_view("/") : target.substr(s);
        }
        if (target.empty() || target[0] != '/') return replyError(400, "Bad Request");
        size_t q = target.find('?');
        std::string_view rawPath = target.substr(0, q);
        if (q != std::string_view::npos) req_.query = std::string(target.substr(q + 1));
        size_t frag = req_.query.find('#');
        if (frag != std::string::npos) req_.query.resize(frag);
        if (!http::decodePath(rawPath, req_.path)) return replyError(400, "Bad Request");

        std::string clean = http::cleanPath(req_.path);
        if (clean != req_.path && req_.method != "CONNECT") {
            std::string to = escapePath(clean);
            if (!req_.query.empty()) to += "?" + req_.query;
            rep_.status = 301;
            rep_.setHeader("Location", to);
            if (req_.method == "GET" || req_.method == "HEAD") {
                rep_.setHeader("Content-Type", "text/html; charset=utf-8");
                rep_.body = "<a href=\"" + htmlEscape(to) + "\">Moved Permanently</a>.\n\n";
            }
            return writeReply();
        }

        // Requests without a body or with a small one (read here first) run
        // their handler on this thread: it needs no more io, and the other
        // threads keep serving the other connections meanwhile. A larger or
        // streamed body goes to the body workers, which read it on demand
        // while the io threads stay free.
        if (parser_->is_done()) return runHere();
        auto cl = parser_->content_length();
        if (cl && *cl <= kPrefetch && !iequals(msg[bhttp::field::expect], "100-continue")) return prefetch(size_t(*cl));
        req_.bodyReader = [this](size_t limit) { return readBodyFromWorker(limit); };
        srv_.bodyWorkers.post([self = shared_from_this()] {
            self->callHandler();
            net::post(self->stream_.get_executor(), [self] { self->writeReply(); });
        });
    }

    static constexpr size_t kPrefetch = 64 * 1024;

    void callHandler() {
        try {
            srv_.handler(rep_, req_);
        } catch (...) {
            rep_ = http::Reply();
            http::textReply(rep_, 500, "Erreur interne du serveur");
        }
        req_.bodyReader = nullptr;
    }

    void runHere() {
        callHandler();
        writeReply();
    }

    // Reads a small body whole, then serves the handler's reads from memory
    // with the same limits as a body read on demand.
    void prefetch(size_t n) {
        pre_.resize(n);
        auto& body = parser_->get().body();
        body.data = pre_.data();
        body.size = n;
        body.more = false;
        // A body that came with its headers (an idle poll does) is taken
        // from what was read already, without another round through the io
        // threads; the rest of a body comes from the stream.
        if (buf_.size() > 0) {
            boost::system::error_code ec;
            size_t used = parser_->put(buf_.data(), ec);
            buf_.consume(used);
            if (ec == bhttp::error::need_buffer) ec = {};
            if (ec && ec != bhttp::error::need_more) return closeNow();
            if (parser_->is_done()) return prefetched();
        }
        expiresAt(reqDeadline_);
        arm();
        bhttp::async_read(stream_, buf_, *parser_,
                          [self = shared_from_this()](boost::system::error_code ec, size_t) {
                              self->disarm();
                              if (ec == bhttp::error::need_buffer) ec = {};
                              if (ec || !self->parser_->is_done()) return self->closeNow();
                              self->prefetched();
                          });
    }

    void prefetched() {
        req_.bodyReader = [s = this](size_t limit) {
            http::BodyRead b;
            if (s->bodyTaken_) return b;
            s->bodyTaken_ = true;
            b.truncated = s->pre_.size() > limit;
            b.data = s->pre_.substr(0, std::min(limit, s->pre_.size()));
            if (b.truncated) s->forceClose_ = true;  // as if the rest were left unread
            return b;
        };
        runHere();
    }

    // --- the body, read for a handler that waits on its worker thread ------

    struct BodyJob {
        size_t limit = 0;
        size_t want = 0;  // bytes to read before stopping
        bool knownTooLong = false;
        http::BodyRead out;
        std::promise<http::BodyRead> done;
    };
    using JobPtr = std::shared_ptr<BodyJob>;

    http::BodyRead readBodyFromWorker(size_t limit) {
        auto job = std::make_shared<BodyJob>();
        job->limit = limit;
        auto fut = job->done.get_future();
        net::post(stream_.get_executor(), [self = shared_from_this(), job] { self->startBody(job); });
        // A server being stopped runs no more io: give up instead of waiting forever.
        while (fut.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
            if (srv_.stopping.load()) {
                http::BodyRead b;
                b.ok = false;
                return b;
            }
        }
        return fut.get();
    }

    void startBody(const JobPtr& job) {
        if (bodyTaken_ || parser_->is_done()) {
            bodyTaken_ = true;
            return job->done.set_value(std::move(job->out));
        }
        bodyTaken_ = true;
        auto cl = parser_->content_length();
        if (cl && *cl > job->limit) {
            job->want = job->limit;
            job->knownTooLong = true;
        } else if (cl) {
            job->want = size_t(*cl);
        } else {
            job->want = job->limit == SIZE_MAX ? SIZE_MAX : job->limit + 1;  // one more shows a longer body
        }
        if (iequals(parser_->get()[bhttp::field::expect], "100-continue")) {
            static const std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
            expiresAfter(std::chrono::seconds(srv_.opt.writeSeconds));
            arm();
            net::async_write(stream_, net::buffer(cont.data(), cont.size()),
                             [self = shared_from_this(), job](const boost::system::error_code& ec, size_t) {
                                 self->disarm();
                                 if (ec) {
                                     job->out.ok = false;
                                     self->broken_ = true;
                                     return job->done.set_value(std::move(job->out));
                                 }
                                 self->readMore(job);
                             });
            return;
        }
        readMore(job);
    }

    void readMore(const JobPtr& job) {
        std::string& d = job->out.data;
        size_t have = d.size();
        if (have >= job->want) return finishBody(*job);
        size_t chunk = std::min<size_t>(job->want - have, 64 * 1024);
        d.resize(have + chunk);
        auto& body = parser_->get().body();
        body.data = d.data() + have;
        body.size = chunk;
        body.more = true;
        expiresAt(reqDeadline_);
        arm();
        bhttp::async_read(stream_, buf_, *parser_,
                          [self = shared_from_this(), job, have, chunk](boost::system::error_code ec, size_t) {
                              self->disarm();
                              size_t got = chunk - self->parser_->get().body().size;
                              job->out.data.resize(have + got);
                              if (ec == bhttp::error::need_buffer) ec = {};
                              if (ec) {
                                  job->out.ok = false;
                                  self->broken_ = true;
                                  return self->finishBody(*job);
                              }
                              if (self->parser_->is_done()) return self->finishBody(*job);
                              self->readMore(job);
                          });
    }

    void finishBody(BodyJob& job) {
        if (job.knownTooLong) {
            job.out.truncated = true;
        } else if (job.out.data.size() > job.limit) {
            job.out.data.resize(job.limit);
            job.out.truncated = true;
        }
        job.done.set_value(std::move(job.out));
    }

    // --- the reply ----------------------------------------------------------

    void replyError(int status, std::string_view text) {
        rep_ = http::Reply();
        rep_.status = status;
        rep_.setHeader("Content-Type", "text/plain; charset=utf-8");
        rep_.body = std::to_string(status) + " " + std::string(text);
        forceClose_ = true;
        writeReply();
    }

    void writeReply() {
        res_.emplace();
        auto& res = *res_;
        res.result(unsigned(rep_.status));
        res.version(parser_ && parser_->is_header_done() ? parser_->get().version() : 11);
        bool hasDate = false;
        for (auto& [k, v] : rep_.headers) {
            if (iequals(k, "Content-Length") || iequals(k, "Connection") || iequals(k, "Transfer-Encoding")) continue;
            if (iequals(k, "Date")) hasDate = true;
            res.insert(k, v);
        }
        if (!hasDate) res.set(bhttp::field::date, httpDate());
        std::string_view b = rep_.bodyView();
        res.body() = bhttp::span_body<const char>::value_type(b.data(), b.size());
        bool keep = !forceClose_ && !broken_ && parser_ && parser_->is_header_done() && parser_->keep_alive() &&
                    parser_->is_done();
        res.keep_alive(keep);
        res.prepare_payload();
        keepAlive_ = keep;
        bool head = req_.method == "HEAD";
        ser_.emplace(res);
        expiresAfter(std::chrono::seconds(srv_.opt.writeSeconds));
        arm();
        auto done = [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
            self->disarm();
            self->onWritten(ec);
        };
        if (head) bhttp::async_write_header(stream_, *ser_, done);
        else bhttp::async_write(stream_, *ser_, done);
    }

    void onWritten(const boost::system::error_code& ec) {
        ser_.reset();
        res_.reset();
        if (ec) return closeNow();
        if (!keepAlive_) return closeGracefully();
        req_ = http::Request();
        rep_ = http::Reply();
        waitNext();
    }

    // The end of a connection after its last reply: the TLS close, then the
    // write side closed and what the peer still sends drained for a moment,
    // so that unread request bytes do not reset the connection before the
    // peer has read the reply.
    void closeGracefully() {
        expiresAfter(std::chrono::seconds(1));
        arm();
        stream_.async_shutdown([self = shared_from_this()](const boost::system::error_code&) {
            self->disarm();
            boost::system::error_code ignored;
            self->lowest().shutdown(tcp::socket::shutdown_send, ignored);
            self->expiresAfter(std::chrono::seconds(2));
            self->drain();
        });
    }

    void drain() {
        arm();
        lowest().async_read_some(net::buffer(drainBuf_),
                                 [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                                     self->disarm();
                                     if (ec) return self->closeNow();
                                     self->drain();
                                 });
    }

    void closeNow() {
        boost::system::error_code ignored;
        lowest().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close(ignored);
    }

    beast::ssl_stream<tcp::socket> stream_;
    Server::Impl& srv_;
    beast::flat_buffer buf_;
    std::optional<Parser> parser_;
    size_t headerBytes_ = 0;
    std::string remote_;
    Clock::time_point reqDeadline_;
    Clock::time_point expiry_;
    http::Request req_;
    http::Reply rep_;
    std::optional<bhttp::response<bhttp::span_body<const char>>> res_;
    std::optional<bhttp::response_serializer<bhttp::span_body<const char>>> ser_;
    bool keepAlive_ = false;
    bool bodyTaken_ = false;
    bool broken_ = false;
    bool forceClose_ = false;
    std::string pre_;
    char drainBuf_[4096];
};

}  // namespace

void Server::Impl::accept() {
    acceptor->async_accept(net::make_strand(ioc), [this](const boost::system::error_code& ec, tcp::socket sock) {
        if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
        if (!ec) {
            boost::system::error_code ignored;
            sock.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(std::move(sock), *this)->run();
        }
        accept();
    });
}

void Server::Impl::sweep() {
    sweepTimer->expires_after(kSweepEvery);
    sweepTimer->async_wait([this](const boost::system::error_code& ec) {
        if (ec || stopping.load()) return;
        int64_t now = ticks(Clock::now());
        std::vector<std::shared_ptr<TimedConn>> due;
        {
            std::lock_guard<std::mutex> lk(connMu);
            std::erase_if(conns, [&](const std::weak_ptr<TimedConn>& w) {
                auto c = w.lock();
                if (!c) return true;
                if (c->armed.load(std::memory_order_relaxed) <= now) due.push_back(std::move(c));
                return false;
            });
        }
        for (auto& c : due) c->expire();
        sweep();
    });
}

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() { stop(); }

int Server::port() const { return impl_->port; }

std::string Server::start(const Options& o, http::Handler handler) {
    Impl& s = *impl_;
    s.opt = o;
    s.handler = std::move(handler);

    // TLS 1.2 at least; protocol details are those of OpenSSL.
    SSL_CTX* native = s.ctx.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (std::string e = applyCipherPolicy(native); !e.empty()) return "suites TLS impossibles : " + e;
    if (SSL_CTX_use_certificate_chain_file(native, o.certFile.c_str()) != 1)
        return "certificat illisible : " + sslErrText();
    if (SSL_CTX_use_PrivateKey_file(native, o.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return "clé du certificat illisible : " + sslErrText();
    if (SSL_CTX_check_private_key(native) != 1) return "la clé ne correspond pas au certificat";

    // The port: a number, or a service name as the system knows it.
    unsigned short portNum = 0;
    {
        boost::system::error_code ec;
        tcp::resolver res(s.ioc);
        auto r = res.resolve(tcp::v4(), "0.0.0.0", o.port,
                             tcp::resolver::numeric_host | tcp::resolver::passive, ec);
        if (ec || r.empty()) return "écoute TCP sur :" + o.port + " : port inconnu";
        portNum = r.begin()->endpoint().port();
    }

    boost::system::error_code ec;
    std::string where;
    // Every address: one IPv6 socket that takes IPv4 too, else IPv4 alone.
    s.acceptor.emplace(s.ioc);
    bool v6 = false;
    {
        tcp::endpoint ep(net::ip::address_v6::any(), portNum);
        s.acceptor->open(ep.protocol(), ec);
        if (!ec) s.acceptor->set_option(net::ip::v6_only(false), ec);
        if (!ec) s.acceptor->set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) s.acceptor->bind(ep, ec);
        if (!ec) {
            v6 = true;
        } else if (ec == net::error::address_in_use || ec == net::error::access_denied) {
            return "écoute TCP sur [::]:" + o.port + " : " + sysText(ec);
        } else {
            boost::system::error_code ignored;
            s.acceptor->close(ignored);
        }
    }
    if (!v6) {
        ec = {};
        tcp::endpoint ep(net::ip::address_v4::any(), portNum);
        s.acceptor->open(ep.protocol(), ec);
        if (!ec) s.acceptor->set_option(net::socket_base::reuse_address(true), ec);
        if (!ec) s.acceptor->bind(ep, ec);
        if (ec) return "écoute TCP sur 0.0.0.0:" + o.port + " : " + sysText(ec);
    }
    s.acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) return "écoute TCP sur le port " + o.port + " : " + sysText(ec);
    s.port = s.acceptor->local_endpoint(ec).port();

    std::string err = s.bodyWorkers.start(o.bodyWorkers > 0 ? o.bodyWorkers : 8, o.workerStack);
    if (!err.empty()) return err;
    s.accept();
    s.sweepTimer.emplace(s.ioc);
    s.sweep();
    s.running = true;
    int n = o.workers > 0 ? o.workers : 32;
    for (int i = 0; i < n; ++i) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, o.workerStack);
        pthread_t t;
        int rc = pthread_create(
            &t, &attr,
            [](void* p) -> void* {
                static_cast<Impl*>(p)->ioc.run();
                return nullptr;
            },
            &s);
        pthread_attr_destroy(&attr);
        if (rc != 0) break;
        s.io.push_back(t);
    }
    if (s.io.empty()) return "impossible de créer les fils de traitement";
    return {};
}

void Server::wait() {
    std::unique_lock<std::mutex> lk(impl_->doneMu);
    impl_->doneCv.wait(lk, [&] { return impl_->stopped; });
}

void Server::stop() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lk(s.doneMu);
        if (s.stopped) return;
        s.stopped = true;
    }
    s.stopping = true;
    if (s.acceptor) {
        net::post(s.ioc, [&s] {
            boost::system::error_code ignored;
            s.acceptor->close(ignored);
        });
    }
    s.ioc.stop();
    for (auto t : s.io) pthread_join(t, nullptr);
    s.io.clear();
    if (s.running) s.bodyWorkers.shutdown();
    s.doneCv.notify_all();
}

}  // namespace https
