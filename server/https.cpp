// The HTTPS layer on Boost.Beast and Asio: the only place that knows them.
//
// Threads. A few event loops (one per processor unless told otherwise), each
// an io context run by one thread that owns its connections for their whole
// life: the handshake, the reads, the quick handlers and the writes of a
// connection all run on that thread, with no hand-off. One acceptor hands
// new connections to the loops in turn. Work that may wait (a store's lock,
// a key derivation, the disk, an outside call) runs on a bounded pool of
// threads fed by one queue per kind of work ("nouveau", "ancien", access,
// backups...): a waiting queue never holds up another, nor the loops, and the
// requests of one queue start in their order of arrival. Which queue a
// request goes to is the planner's choice, made from its headers alone.
//
// Bodies. A small body (at most 64 KiB announced, or whatever the planner
// bounds) is read ahead on the loop, its buffer growing as the bytes arrive;
// a larger one is read on demand by its handler from the pool. No buffer is
// made for a body before the planner has seen the request (a refused origin
// is answered and closed before any of its body is read).
//
// Time limits: each connection carries the deadline of the read or write it
// is waiting on, and one sweep, four times a second, closes the connections
// whose deadline has passed. Starting and ending an operation is then a store
// of one number, instead of a timer set and cancelled around every read and
// write.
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
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include "platform/gzip.h"
#include "platform/mutex.h"
#include "platform/thread.h"

namespace https {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

namespace {

// The pool of work that may wait: one queue per kind of work, served in
// turn. A queue runs at most `cap` of its requests at once, so that a queue
// whose requests all wait on one lock holds a few threads and the other
// queues keep theirs; within a queue requests start in their order of
// arrival.
class QueuePool {
public:
    // At least one thread, or a failure.
    platform::Status start(int n, size_t stack) {
        for (int i = 0; i < n; ++i) {
            pthread_t t;
            if (!platform::startThread([this] { run(this); }, &t, stack)) break;
            threads_.push_back(t);
        }
        if (threads_.empty()) return platform::Status::fail("impossible de créer les fils de traitement");
        return {};
    }
    void post(const std::string& name, int cap, std::function<void()> job) {
        {
            platform::Lock lk(mu_);
            Queue& q = queues_[name];
            q.cap = std::max(1, cap);
            q.jobs.push_back(std::move(job));
            offerLocked(q);
        }
        cv_.notify_one();
    }
    void shutdown() {
        {
            platform::Lock lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto t : threads_) pthread_join(t, nullptr);
        threads_.clear();
    }

private:
    struct Queue {
        std::deque<std::function<void()>> jobs;
        int running = 0;
        int cap = 1;
        bool offered = false;  // in ready_
    };
    // A queue with a request waiting and room to run it takes its turn.
    void offerLocked(Queue& q) REQUIRES(mu_) {
        if (!q.offered && !q.jobs.empty() && q.running < q.cap) {
            q.offered = true;
            ready_.push_back(&q);
        }
    }
    static void* run(void* self) {
        auto* p = static_cast<QueuePool*>(self);
        platform::UniqueLock lk(p->mu_);
        for (;;) {
            p->cv_.wait(lk.native(), [&]() REQUIRES(p->mu_) { return p->stop_ || !p->ready_.empty(); });
            if (p->ready_.empty()) return nullptr;
            Queue* q = p->ready_.front();
            p->ready_.pop_front();
            q->offered = false;
            std::function<void()> job = std::move(q->jobs.front());
            q->jobs.pop_front();
            ++q->running;
            p->offerLocked(*q);  // its next request waits for the next turn
            if (q->offered) p->cv_.notify_one();
            lk.unlock();
            job();
            job = nullptr;  // what the job holds goes before the lock is taken again
            lk.lock();
            --q->running;
            p->offerLocked(*q);
            if (q->offered) p->cv_.notify_one();
        }
    }
    platform::Mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, Queue, std::less<>> queues_ GUARDED_BY(mu_);  // queues live as long as the pool
    std::deque<Queue*> ready_ GUARDED_BY(mu_);
    bool stop_ GUARDED_BY(mu_) = false;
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
constexpr auto kAcceptPause = std::chrono::milliseconds(250);
constexpr auto kReleaseAfter = std::chrono::seconds(1);  // idle this long: buffers given back
// The queue of requests that no planner placed (a server without planner).
const std::string kAnyQueue = "*";

int64_t ticks(Clock::time_point t) { return t.time_since_epoch().count(); }

// What the sweep and the acceptor see of a connection: the deadline of the
// operation it waits on (kNoDeadline when none is pending), and whether it
// is idle between two requests.
struct TimedConn {
    virtual ~TimedConn() = default;
    // Closes the connection (on its own loop) if its deadline has passed by then.
    virtual void expire() = 0;
    // Closes the connection (on its own loop) if it is still idle then.
    virtual void evict() = 0;
    // Gives back the buffers of a connection still idle then (on its own loop).
    virtual void release() = 0;
    std::atomic<int64_t> armed{kNoDeadline};
    std::atomic<bool> idle{false};
    std::atomic<int64_t> idleSince{0};
    std::atomic<bool> released{false};  // release asked for this idle time
};

// One event loop: an io context and the one thread that runs it.
struct Loop {
    net::io_context ioc{1};
    // Keeps run() going while the loop has no connection yet.
    net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
    pthread_t thread{};
    bool started = false;
};

}  // namespace

struct Server::Impl {
    Options opt;
    http::Handler handler;

    // Declared before the loops and the pool: the connections they still
    // hold when they go give their place back here.
    // connMu may be held while countMu is taken (a connection that goes
    // while the list is read gives its place back), never the reverse.
    platform::Mutex connMu ACQUIRED_BEFORE(countMu);
    std::vector<std::weak_ptr<TimedConn>> conns GUARDED_BY(connMu);  // in order of arrival
    platform::Mutex countMu;
    std::unordered_map<std::string, int> perAddress GUARDED_BY(countMu);
    int open GUARDED_BY(countMu) = 0;

    ssl::context ctx{ssl::context::tls_server};
    QueuePool pool;
    std::vector<std::unique_ptr<Loop>> loops;
    size_t nextLoop = 0;  // acceptor's loop only
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> sweepTimer;
    std::optional<net::steady_timer> acceptPause;
    int port = 0;
    platform::Mutex doneMu;
    std::condition_variable doneCv;
    bool stopped GUARDED_BY(doneMu) = false;
    std::atomic<bool> stopping{false};
    bool running = false;

    net::io_context& home() { return loops.front()->ioc; }
    void accept();
    void admit(tcp::socket sock);
    void sweep();
    // An idle kept-alive connection to close for a newcomer (the oldest); null when none.
    std::shared_ptr<TimedConn> idleVictimLocked() REQUIRES(connMu);
    void leave(const std::string& host);
};

namespace {

class Session : public TimedConn, public std::enable_shared_from_this<Session> {
    using Parser = bhttp::request_parser<bhttp::buffer_body>;

    tcp::socket& lowest() { return beast::get_lowest_layer(stream_); }
    const Limits& lim() const { return srv_.opt.limits; }
    static Clock::time_point after(int seconds) { return Clock::now() + std::chrono::seconds(seconds); }

    // Every wait on the peer goes through here: the completion handler of an
    // operation whose deadline is armed now and disarmed when it completes,
    // whatever the outcome. Past the deadline the sweep ends the operation
    // (expire, fail), which then completes with an error.
    template <class Fn>
    auto timed(Clock::time_point deadline, Fn fn) {
        armed.store(ticks(deadline), std::memory_order_relaxed);
        return [self = shared_from_this(), fn = std::move(fn)](auto&&... args) mutable {
            self->armed.store(kNoDeadline, std::memory_order_relaxed);
            fn(std::forward<decltype(args)>(args)...);
        };
    }
    // The same for an operation whose error ends the connection: `fn` gets
    // what follows the error code, on success only.
    template <class Fn>
    auto timedOrFail(Clock::time_point deadline, Fn fn) {
        return timed(deadline, [this, fn = std::move(fn)](const boost::system::error_code& ec, auto&&... rest) mutable {
            if (ec) return fail();
            fn(std::forward<decltype(rest)>(rest)...);
        });
    }

    // The one way a connection ends without a reply: after an error, when its
    // deadline has passed, or when it gives its place to a newcomer. The
    // socket is shut and closed; an operation pending on it completes with an
    // error and its handler, finding the error, goes no further.
    void fail() {
        boost::system::error_code ignored;
        lowest().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close(ignored);
    }

public:
    Session(tcp::socket sock, Server::Impl& srv, std::string host, unsigned short port)
        : stream_(std::move(sock), srv.ctx), srv_(srv), host_(std::move(host)) {
        // While a connection is busy its TLS record buffers stay between
        // reads and writes; they are given back when it goes idle (waitNext).
        SSL_clear_mode(stream_.native_handle(), SSL_MODE_RELEASE_BUFFERS);
        remote_ = host_.find(':') != std::string::npos ? "[" + host_ + "]:" + std::to_string(port)
                                                       : host_ + ":" + std::to_string(port);
    }
    ~Session() override { srv_.leave(host_); }

    void run() {
        {
            platform::Lock lk(srv_.connMu);
            srv_.conns.push_back(weak_from_this());
        }
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            self->stream_.async_handshake(ssl::stream_base::server,
                                          self->timedOrFail(self->after(self->lim().headerSeconds),
                                                            [s = self.get()] { s->readHeader(); }));
        });
    }

    void expire() override {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (self->armed.load(std::memory_order_relaxed) > ticks(Clock::now())) return;  // met in time
            self->fail();  // the pending operation ends with an error
        });
    }

    void release() override {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (!self->idle.load(std::memory_order_relaxed) || !self->waitingRaw_) return;
            // Only the socket is waited on: the TLS state is not in use.
            if (SSL_free_buffers(self->stream_.native_handle()) != 1) {
                // refused (and harmless) while a record is half read
            }
            self->buf_.clear();
            self->buf_.shrink_to_fit();
            self->parser_.reset();
        });
    }

    void evict() override {
        net::post(stream_.get_executor(), [self = shared_from_this()] {
            if (!self->idle.load(std::memory_order_relaxed)) return;  // a request came meanwhile
            self->fail();
        });
    }

private:
    // Between two requests: wait (at most the idle time) for the first byte
    // of the next one, then give its headers their own time limit. With
    // nothing buffered, the wait is on the socket itself; a connection that
    // stays idle for a second gives back the TLS record buffers, its read
    // buffer and its parser meanwhile (release, from the sweep), keeping only
    // what TLS needs to go on.
    void waitNext() {
        if (buf_.size() > 0) return readHeader();
        Clock::time_point deadline = after(lim().idleSeconds);
        released.store(false, std::memory_order_relaxed);
        idleSince.store(ticks(Clock::now()), std::memory_order_relaxed);
        idle.store(true, std::memory_order_relaxed);
        SSL* ssl = stream_.native_handle();
        BIO* rbio = SSL_get_rbio(ssl);
        if (!SSL_has_pending(ssl) && (!rbio || BIO_ctrl_pending(rbio) == 0)) {
            waitingRaw_ = true;
            lowest().async_wait(tcp::socket::wait_read, timed(deadline, [this](const boost::system::error_code& ec) {
                waitingRaw_ = false;
                idle.store(false, std::memory_order_relaxed);
                if (ec) return fail();
                readHeader();
            }));
            return;
        }
        stream_.async_read_some(buf_.prepare(4096), timed(deadline, [this](const boost::system::error_code& ec, size_t n) {
                                    idle.store(false, std::memory_order_relaxed);
                                    if (ec) return fail();
                                    buf_.commit(n);
                                    readHeader();
                                }));
    }

    // The request headers, at most headerMax bytes in all (however many lines
    // they are spread over): bytes are read here and handed to the parser, so
    // that the total is counted across reads.
    void readHeader() {
        parser_.emplace();
        parser_->header_limit(std::uint32_t(lim().headerMax));
        parser_->body_limit(boost::none);
        headerBytes_ = 0;
        reqDeadline_ = after(lim().requestSeconds);
        headerDeadline_ = after(lim().headerSeconds);
        feedHeader();
    }

    void feedHeader() {
        // Headers already received whole are parsed here, without another read.
        if (buf_.size() > 0) {
            boost::system::error_code ec;
            size_t used = parser_->put(buf_.data(), ec);
            buf_.consume(used);
            headerBytes_ += used;
            if (!ec && parser_->is_header_done()) return onHeader(ec);
            if (ec && ec != bhttp::error::need_more) return onHeader(ec);
            if (headerBytes_ + buf_.size() > lim().headerMax) return onHeader(bhttp::error::header_limit);
        }
        size_t room = std::min<size_t>(16384, lim().headerMax + 1 - std::min(lim().headerMax, headerBytes_ + buf_.size()));
        stream_.async_read_some(buf_.prepare(std::max<size_t>(room, 512)),
                                timed(headerDeadline_, [this](const boost::system::error_code& ec, size_t n) {
                                    if (ec) return onHeader(ec);
                                    buf_.commit(n);
                                    feedHeader();
                                }));
    }

    void onHeader(const boost::system::error_code& ec) {
        if (ec) {
            if (ec == bhttp::error::header_limit) return replyError(431, "Request Header Fields Too Large");
            if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
                ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
                return replyError(400, "Bad Request");
            return fail();
        }
        auto& msg = parser_->get();
        req_ = http::Request();
        rep_ = http::Reply();
        bodyTaken_ = false;
        preCut_ = false;
        onDemand_ = false;
        req_.method = std::string(msg.method_string());
        req_.target = std::string(msg.target());
        req_.remote = remote_;
        for (auto& f : msg) req_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));

        http::Target t = http::targetOf(req_.method, req_.target);
        if (t.kind == http::Target::Refuse) return replyError(400, "Bad Request");
        req_.path = std::move(t.path);
        req_.query = std::move(t.query);
        if (t.kind == http::Target::Redirect) {
            const std::string& to = t.location;
            rep_.status = 301;
            rep_.setHeader("Location", to);
            if (req_.method == "GET" || req_.method == "HEAD") {
                rep_.setHeader("Content-Type", "text/html; charset=utf-8");
                rep_.body = "<a href=\"" + htmlEscape(to) + "\">Moved Permanently</a>.\n\n";
            }
            return writeReply();
        }

        // The planner sees the headers before any byte of the body is read:
        // a refused origin is answered here, and closed after its reply.
        plan_ = http::Plan();
        if (srv_.opt.planner) {
            try {
                plan_ = srv_.opt.planner(rep_, req_);
            } catch (...) {
                rep_ = http::Reply();
                http::textReply(rep_, 500, "Erreur interne du serveur");
                plan_.answered = true;
            }
            if (plan_.answered) {
                forceClose_ = true;
                return writeReply();
            }
        } else {
            plan_.queue = kAnyQueue;
        }
        gzipOK_ = http::acceptsGzip(req_);

        if (parser_->is_done()) return dispatch();
        bool expect = iequals(msg[bhttp::field::expect], "100-continue");
        if (plan_.bodyMax > 0) return prefetch(plan_.bodyMax, expect);
        auto cl = parser_->content_length();
        if (cl && *cl <= lim().prefetchMax) return prefetch(lim().prefetchMax, expect);
        // A larger or streamed body is read on demand by its handler, which
        // runs on the pool (never on the loop, which serves the reads).
        if (plan_.queue.empty()) plan_.queue = kAnyQueue;
        onDemand_ = true;
        req_.bodyReader = [this](size_t limit) { return readBodyFromWorker(limit); };
        dispatch();
    }

    // The handler, here for a quick one, else on the pool in its queue.
    void dispatch() {
        if (plan_.queue.empty()) {
            callHandler(true);
            return writeReply();
        }
        // A request that is quick unless its store is busy (an idle poll)
        // is tried here first, its body already in memory.
        if (plan_.tryHere && plan_.queue != kAnyQueue && !onDemand_) {
            req_.onLoop = true;
            callHandler(true);
            req_.onLoop = false;
            if (!rep_.deferred) return writeReply();
            rep_ = http::Reply();
            bodyTaken_ = false;  // its body is read again on the queue
            if (!preCut_) forceClose_ = false;
            req_.bodyReader = prefetchedReader();
        }
        int cap = plan_.queue == kAnyQueue ? srv_.opt.workers : srv_.opt.queueWorkers;
        srv_.pool.post(plan_.queue, cap, [self = shared_from_this()] {
            self->callHandler(false);
            net::post(self->stream_.get_executor(), [self] { self->writeReply(); });
        });
    }

    void callHandler(bool onLoop) {
        try {
            srv_.handler(rep_, req_);
        } catch (...) {
            rep_ = http::Reply();
            http::textReply(rep_, 500, "Erreur interne du serveur");
        }
        if (rep_.deferred) return;
        req_.bodyReader = nullptr;
        compress(onLoop);
    }

    // A JSON reply of a few KB or more goes out in gzip to a client that
    // takes it, unless the handler gave its own encoding (or a shared buffer,
    // which is never copied per request). Large ones are compressed on the
    // pool only, never on a loop.
    void compress(bool onLoop) {
        if (!gzipOK_ || rep_.keep || req_.method == "HEAD") return;
        std::string_view b = rep_.bodyView();
        if (b.size() < kGzipFrom || (onLoop && b.size() > kGzipOnLoop)) return;
        if (!rep_.header("Content-Encoding").empty()) return;
        if (rep_.header("Content-Type").substr(0, 16) != "application/json") return;
        platform::Result<std::string> z = platform::gzip(b, 1);
        if (!z || z->size() >= b.size()) return;  // sent as it is
        rep_.body = std::move(*z);
        rep_.useStatic = false;
        rep_.staticBody = {};
        rep_.setHeader("Content-Encoding", "gzip");
        rep_.setHeader("Vary", "Accept-Encoding");
    }
    static constexpr size_t kGzipFrom = 4096;
    static constexpr size_t kGzipOnLoop = 256 * 1024;

    // Reads a small body ahead (at most max bytes and one more to show that
    // it is longer), its buffer growing as the bytes arrive, then serves the
    // handler's reads from memory with the same limits as a body read on
    // demand.
    void prefetch(size_t max, bool expect) {
        preMax_ = max;
        pre_.clear();
        if (expect) {
            static const std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(stream_, net::buffer(cont.data(), cont.size()),
                             timedOrFail(after(lim().writeSeconds), [this](size_t) { prefetchMore(); }));
            return;
        }
        prefetchMore();
    }

    // Sets aside room for the next bytes of the body (at most what arrived
    // so far again, 4 KiB at first); false when the body is already longer
    // than the most the handler reads.
    bool makeRoom() {
        size_t have = pre_.size();
        if (have > preMax_) return false;
        size_t chunk = std::min(preMax_ + 1 - have, std::max<size_t>(4096, have));
        pre_.resize(have + chunk);
        auto& body = parser_->get().body();
        body.data = pre_.data() + have;
        body.size = chunk;
        body.more = true;
        return true;
    }
    // Gives back the room the parser did not fill.
    void trimRoom() {
        auto& body = parser_->get().body();
        pre_.resize(pre_.size() - body.size);
        body.data = nullptr;
        body.size = 0;
    }

    void prefetchMore() {
        // A body that came with its headers (an idle poll does) is taken
        // from what was read already.
        while (buf_.size() > 0) {
            if (!makeRoom()) return prefetchCut();
            boost::system::error_code ec;
            size_t used = parser_->put(buf_.data(), ec);
            buf_.consume(used);
            trimRoom();
            if (ec == bhttp::error::need_buffer) ec = {};
            if (ec && ec != bhttp::error::need_more) return fail();
            if (parser_->is_done()) return prefetched();
            if (used == 0) break;
        }
        if (!makeRoom()) return prefetchCut();
        bhttp::async_read_some(stream_, buf_, *parser_, timed(reqDeadline_, [this](boost::system::error_code ec, size_t) {
                                   trimRoom();
                                   if (ec == bhttp::error::need_buffer) ec = {};
                                   if (ec) return fail();
                                   if (parser_->is_done()) return prefetched();
                                   prefetchMore();
                               }));
    }

    // Longer than anything the handler reads: the rest stays unread.
    void prefetchCut() {
        preCut_ = true;
        prefetched();
    }

    std::function<http::BodyRead(size_t)> prefetchedReader() {
        return [s = this](size_t limit) {
            http::BodyRead b;
            if (s->bodyTaken_) return b;
            s->bodyTaken_ = true;
            b.truncated = s->pre_.size() > limit || s->preCut_;
            b.data = s->pre_.substr(0, std::min(limit, s->pre_.size()));
            if (b.truncated) s->forceClose_ = true;  // as if the rest were left unread
            return b;
        };
    }

    void prefetched() {
        req_.bodyReader = prefetchedReader();
        if (preCut_) forceClose_ = true;
        dispatch();
    }

    // --- the body, read for a handler that waits on its pool thread ---------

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
            net::async_write(stream_, net::buffer(cont.data(), cont.size()),
                             timed(after(lim().writeSeconds), [this, job](const boost::system::error_code& ec, size_t) {
                                 if (ec) {
                                     job->out.ok = false;
                                     broken_ = true;
                                     return job->done.set_value(std::move(job->out));
                                 }
                                 readMore(job);
                             }));
            return;
        }
        readMore(job);
    }

    // The body grows by what arrives: at most what was read so far again
    // (64 KiB at first) is set aside ahead of the bytes.
    void readMore(const JobPtr& job) {
        std::string& d = job->out.data;
        size_t have = d.size();
        if (have >= job->want) return finishBody(*job);
        size_t chunk = std::min<size_t>(job->want - have, std::max<size_t>(64 * 1024, have));
        d.resize(have + chunk);
        auto& body = parser_->get().body();
        body.data = d.data() + have;
        body.size = chunk;
        body.more = true;
        bhttp::async_read(stream_, buf_, *parser_,
                          timed(reqDeadline_, [this, job, have, chunk](boost::system::error_code ec, size_t) {
                              size_t got = chunk - parser_->get().body().size;
                              job->out.data.resize(have + got);
                              if (ec == bhttp::error::need_buffer) ec = {};
                              if (ec) {
                                  job->out.ok = false;
                                  broken_ = true;
                                  return finishBody(*job);
                              }
                              if (parser_->is_done()) return finishBody(*job);
                              readMore(job);
                          }));
    }

    void finishBody(BodyJob& job) {
        parser_->get().body().data = nullptr;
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
        // The body goes out from where it lives (a packed page, the shared
        // state of a revision, the reply's own text): never copied here.
        std::string_view b = rep_.bodyView();
        res.body() = bhttp::span_body<const char>::value_type(b.data(), b.size());
        bool keep = !forceClose_ && !broken_ && !rep_.close && parser_ && parser_->is_header_done() &&
                    parser_->keep_alive() && parser_->is_done();
        res.keep_alive(keep);
        res.prepare_payload();
        keepAlive_ = keep;
        bool head = req_.method == "HEAD";
        ser_.emplace(res);
        auto done = timed(after(lim().writeSeconds), [this](const boost::system::error_code& ec, size_t) { onWritten(ec); });
        if (head) bhttp::async_write_header(stream_, *ser_, done);
        else bhttp::async_write(stream_, *ser_, done);
    }

    void onWritten(const boost::system::error_code& ec) {
        ser_.reset();
        res_.reset();
        if (ec) return fail();
        if (!keepAlive_) return closeGracefully();
        req_ = http::Request();
        rep_ = http::Reply();
        pre_ = std::string();
        waitNext();
    }

    // The end of a connection after its last reply: the TLS close, then the
    // write side closed and what the peer still sends drained for a moment,
    // so that unread request bytes do not reset the connection before the
    // peer has read the reply.
    void closeGracefully() {
        req_ = http::Request();
        rep_ = http::Reply();
        pre_ = std::string();
        stream_.async_shutdown(timed(after(lim().closeSeconds), [this](const boost::system::error_code&) {
            boost::system::error_code ignored;
            lowest().shutdown(tcp::socket::shutdown_send, ignored);
            drainDeadline_ = after(lim().drainSeconds);
            drain();
        }));
    }

    // Reads and drops what the peer still sends until it closes (or the
    // deadline): the end of the read is the end of the connection.
    void drain() {
        if (!drainBuf_) drainBuf_ = std::make_unique<char[]>(kDrainBuf);  // only for a closing connection
        lowest().async_read_some(net::buffer(drainBuf_.get(), kDrainBuf),
                                 timedOrFail(drainDeadline_, [this](size_t) { drain(); }));
    }

    beast::ssl_stream<tcp::socket> stream_;
    Server::Impl& srv_;
    std::string host_;
    beast::flat_buffer buf_;
    std::optional<Parser> parser_;
    size_t headerBytes_ = 0;
    std::string remote_;
    Clock::time_point reqDeadline_;     // the whole request
    Clock::time_point headerDeadline_;  // its headers
    Clock::time_point drainDeadline_;   // the end of a closing connection
    http::Request req_;
    http::Reply rep_;
    http::Plan plan_;
    std::optional<bhttp::response<bhttp::span_body<const char>>> res_;
    std::optional<bhttp::response_serializer<bhttp::span_body<const char>>> ser_;
    bool keepAlive_ = false;
    bool bodyTaken_ = false;
    bool broken_ = false;
    bool forceClose_ = false;
    bool gzipOK_ = false;
    bool preCut_ = false;
    bool onDemand_ = false;  // the body is read by the handler from the pool
    bool waitingRaw_ = false;  // idle, waiting on the socket itself (no TLS operation pending)
    size_t preMax_ = 0;
    std::string pre_;
    static constexpr size_t kDrainBuf = 4096;
    std::unique_ptr<char[]> drainBuf_;
};

// The host of a peer address, an IPv4 peer of the dual-stack socket in its
// IPv4 form.
std::string hostOf(const tcp::endpoint& ep) {
    auto a = ep.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
    return a.to_string();
}

bool outOfDescriptors(const boost::system::error_code& ec) {
    int v = ec.value();
    return ec.category() == boost::system::system_category() &&
           (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM);
}

}  // namespace

void Server::Impl::accept() {
    // The loops take the new connections in turn.
    Loop& to = *loops[nextLoop++ % loops.size()];
    acceptor->async_accept(to.ioc, [this](const boost::system::error_code& ec, tcp::socket sock) {
        if (ec == net::error::operation_aborted || !acceptor->is_open() || stopping.load()) return;
        if (ec) {
            if (outOfDescriptors(ec)) {
                // At the file limit the pending connection cannot be taken:
                // an idle one makes room, and accepting waits a moment
                // instead of failing again at once.
                std::shared_ptr<TimedConn> victim;
                {
                    platform::Lock lk(connMu);
                    victim = idleVictimLocked();
                }  // (a connection released in the search leaves under countMu only)
                if (victim) victim->evict();
                acceptPause->expires_after(kAcceptPause);
                acceptPause->async_wait([this](const boost::system::error_code& e) {
                    if (!e && !stopping.load()) accept();
                });
                return;
            }
            return accept();
        }
        admit(std::move(sock));
        accept();
    });
}

std::shared_ptr<TimedConn> Server::Impl::idleVictimLocked() {
    for (auto& w : conns) {
        auto c = w.lock();
        if (c && c->idle.load(std::memory_order_relaxed)) return c;
    }
    return nullptr;
}

// A new connection takes its place, or is closed at once (no TLS, no
// answer): beyond the connections of one address, or beyond the connections
// of all when none of them is idle to make room (else the oldest idle one
// is closed for it).
void Server::Impl::admit(tcp::socket sock) {
    boost::system::error_code ec;
    auto ep = sock.remote_endpoint(ec);
    if (ec) return;
    std::string host = hostOf(ep);
    bool refused = false, full = false;
    {
        platform::Lock lk(countMu);
        int& mine = perAddress[host];
        if (mine >= opt.limits.maxPerAddress) {
            refused = true;
        } else if (open >= opt.limits.maxConnections) {
            full = true;
        } else {
            ++mine;
            ++open;
        }
        if (refused && mine == 0) perAddress.erase(host);
    }
    std::shared_ptr<TimedConn> victim;
    if (full) {
        {
            platform::Lock lk(connMu);
            victim = idleVictimLocked();
        }
        platform::Lock lk(countMu);
        if (victim) {
            ++perAddress[host];
            ++open;
        } else {
            refused = true;
            auto it = perAddress.find(host);
            if (it != perAddress.end() && it->second == 0) perAddress.erase(it);
        }
    }
    if (refused) {
        sock.close(ec);
        return;
    }
    if (victim) victim->evict();
    sock.set_option(tcp::no_delay(true), ec);
    std::make_shared<Session>(std::move(sock), *this, std::move(host), ep.port())->run();
}

void Server::Impl::leave(const std::string& host) {
    platform::Lock lk(countMu);
    --open;
    auto it = perAddress.find(host);
    if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
}

void Server::Impl::sweep() {
    sweepTimer->expires_after(kSweepEvery);
    sweepTimer->async_wait([this](const boost::system::error_code& ec) {
        if (ec || stopping.load()) return;
        auto at = Clock::now();
        int64_t now = ticks(at);
        int64_t idleBefore = ticks(at - kReleaseAfter);
        std::vector<std::shared_ptr<TimedConn>> due, rest;
        {
            platform::Lock lk(connMu);
            std::erase_if(conns, [&](const std::weak_ptr<TimedConn>& w) {
                auto c = w.lock();
                if (!c) return true;
                if (c->armed.load(std::memory_order_relaxed) <= now) {
                    due.push_back(std::move(c));
                } else if (c->idle.load(std::memory_order_relaxed) &&
                           c->idleSince.load(std::memory_order_relaxed) <= idleBefore &&
                           !c->released.exchange(true, std::memory_order_relaxed)) {
                    rest.push_back(std::move(c));
                }
                return false;
            });
        }
        for (auto& c : due) c->expire();
        for (auto& c : rest) c->release();
        due.clear();  // the last owner of a closed connection may be here: it leaves outside connMu
        rest.clear();
        sweep();
    });
}

Server::Server() : impl_(std::make_unique<Impl>()) {}

Server::~Server() { stop(); }

int Server::port() const { return impl_->port; }

platform::Status Server::start(const Options& o, http::Handler handler) {
    Impl& s = *impl_;
    s.opt = o;
    s.handler = std::move(handler);
    if (s.opt.limits.headerMax < 1024) s.opt.limits.headerMax = 1024;
    if (s.opt.workers < 1) s.opt.workers = 1;

    // TLS 1.2 at least; protocol details are those of OpenSSL.
    SSL_CTX* native = s.ctx.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (platform::Status policy = applyCipherPolicy(native); !policy) return policy.prefixed("suites TLS impossibles : ");
    if (SSL_CTX_use_certificate_chain_file(native, o.certFile.c_str()) != 1)
        return platform::Status::fail("certificat illisible : " + sslErrText());
    if (SSL_CTX_use_PrivateKey_file(native, o.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        return platform::Status::fail("clé du certificat illisible : " + sslErrText());
    if (SSL_CTX_check_private_key(native) != 1) return platform::Status::fail("la clé ne correspond pas au certificat");

    int nLoops = o.loops > 0 ? o.loops : int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < nLoops; ++i) s.loops.push_back(std::make_unique<Loop>());

    // The port: a number, or a service name as the system knows it.
    unsigned short portNum = 0;
    {
        boost::system::error_code ec;
        tcp::resolver res(s.home());
        auto r = res.resolve(tcp::v4(), "0.0.0.0", o.port,
                             tcp::resolver::numeric_host | tcp::resolver::passive, ec);
        if (ec || r.empty()) return platform::Status::fail("écoute TCP sur :" + o.port + " : port inconnu");
        portNum = r.begin()->endpoint().port();
    }

    boost::system::error_code ec;
    // Every address: one IPv6 socket that takes IPv4 too, else IPv4 alone.
    s.acceptor.emplace(s.home());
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
            return platform::Status::fail("écoute TCP sur [::]:" + o.port + " : " + sysText(ec));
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
        if (ec) return platform::Status::fail("écoute TCP sur 0.0.0.0:" + o.port + " : " + sysText(ec));
    }
    s.acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) return platform::Status::fail("écoute TCP sur le port " + o.port + " : " + sysText(ec));
    s.port = s.acceptor->local_endpoint(ec).port();

    if (platform::Status pool = s.pool.start(s.opt.workers, o.workerStack); !pool) return pool;
    s.running = true;
    s.acceptPause.emplace(s.home());
    s.accept();
    s.sweepTimer.emplace(s.home());
    s.sweep();
    for (auto& l : s.loops) {
        Loop* loop = l.get();
        l->started = platform::startThread([loop] { loop->ioc.run(); }, &l->thread, o.workerStack).ok();
        if (!l->started && l.get() == s.loops.front().get())
            return platform::Status::fail("impossible de créer les fils de traitement");
    }
    return {};
}

void Server::wait() {
    platform::UniqueLock lk(impl_->doneMu);
    impl_->doneCv.wait(lk.native(), [&]() REQUIRES(impl_->doneMu) { return impl_->stopped; });
}

void Server::stop() {
    Impl& s = *impl_;
    {
        platform::Lock lk(s.doneMu);
        if (s.stopped) return;
        s.stopped = true;
    }
    s.stopping = true;
    if (s.acceptor) {
        net::post(s.home(), [&s] {
            boost::system::error_code ignored;
            s.acceptor->close(ignored);
        });
    }
    for (auto& l : s.loops) l->ioc.stop();
    for (auto& l : s.loops)
        if (l->started) pthread_join(l->thread, nullptr);
    if (s.running) s.pool.shutdown();
    s.doneCv.notify_all();
}

}  // namespace https
