// The HTTPS server: TLS (1.2 at least) from a PEM certificate and key,
// keep-alive connections served asynchronously by a fixed pool of threads
// with large stacks (deep JSON is parsed recursively), which also run the
// handlers: a blocked handler holds one thread, the others go on serving.
// Handlers of bodies over 64 KiB (or streamed) run on separate body workers
// and read the body on demand.
//
// Time limits: 10 s to read the headers of a request, 90 s to read a whole
// request, 90 s to write a reply, 90 s of silence between two requests of a
// kept-alive connection. Paths that are not in clean form get a 301 to their
// clean form (query kept) before the handler runs. Bodies are read by the
// handler itself through Request::bodyReader, up to the limit it gives; a
// connection whose body was not read to its end is closed after the reply.
#pragma once
#include <memory>
#include <string>

#include "server/http.h"

namespace https {

struct Options {
    std::string port = "47840";   // a number or a service name; "0" picks a free port
    std::string certFile;
    std::string keyFile;
    int headerSeconds = 10;
    int requestSeconds = 90;
    int writeSeconds = 90;
    int idleSeconds = 90;
    int workers = 32;             // threads serving connections and running handlers
    int bodyWorkers = 8;          // threads running handlers of large bodies
    size_t workerStack = 64u << 20;
};

class Server {
public:
    Server();
    ~Server();  // stops and joins everything
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Loads the certificate, binds every local address (IPv6 and IPv4) and
    // starts serving in the background. Empty on success, else the error.
    std::string start(const Options& o, http::Handler handler);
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
