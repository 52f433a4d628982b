// The HTTPS server: TLS (1.2 at least) from a PEM certificate and key,
// keep-alive connections served by a few event loops (one thread each,
// owning its connections), quick handlers run on the loop of their
// connection, the others on a bounded pool with one queue per kind of work
// (the planner says which, from the headers alone). Handlers read their body
// through Request::bodyReader: a small one is read ahead on the loop, a
// larger one on demand from the pool.
//
// Time limits (Limits): the headers of a request, a whole request, a reply,
// the silence between two requests of a kept-alive connection. Paths that are not in clean form get a 301 to their
// clean form (query kept) before the handler runs. A connection whose body
// was not read to its end is closed after the reply.
//
// Floods: the request headers are bounded (64 KiB in all), the connections
// too, overall and per address (a newcomer beyond them is closed at once, or
// takes the place of the oldest idle connection when all are taken), and
// accepting pauses for a moment at the file limit instead of spinning.
#pragma once
#include <memory>
#include <string>

#include "server/http.h"
#include "platform/result.h"
#include "platform/thread.h"

namespace https {

// The time and size limits of connections, written once here: the server
// binary takes them as they are (serverOptions, app/serving.h), tests set
// shorter ones.
struct Limits {
    int headerSeconds = 10;        // the TLS handshake, then the headers of each request
    int requestSeconds = 90;       // a whole request, its body included
    int writeSeconds = 90;         // a reply (and a "100 Continue")
    int idleSeconds = 90;          // silence between two requests of a kept-alive connection
    int closeSeconds = 1;          // the TLS close after the last reply
    int drainSeconds = 2;          // what the peer still sends after it, read and dropped
    size_t headerMax = 64u << 10;  // bytes of request headers (at least 1 KiB)
    size_t prefetchMax = 64u << 10;  // a body announced this small is read ahead on the loop
    int maxConnections = 2500;     // open connections in all
    int maxPerAddress = 512;       // open connections of one peer address
};

struct Options {
    std::string port = "47840";   // a number or a service name; "0" picks a free port
    std::string certFile;
    std::string keyFile;
    Limits limits;
    int loops = 0;                // event loops; 0: one per processor
    int workers = 24;             // threads of the pool (work that may wait)
    int queueWorkers = 4;         // at most this many of them on one queue at once
    size_t workerStack = platform::threadStack;
    // Places each request (queue, body bound) or answers it from its
    // headers; none: every request runs on the pool in one queue.
    http::Planner planner;
};

class Server {
public:
    Server();
    ~Server();  // stops and joins everything
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the certificate, binds every local address (IPv6 and IPv4) and
    // starts serving in the background. A failure says what could not be
    // done ("certificat illisible : ...", "écoute TCP sur ... : ...", ...).
    platform::Status start(const Options& o, http::Handler handler);
    // The port actually bound (after start).
    int port() const;
    // Blocks until the server is stopped.
    void wait();
    void stop();

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace https
