// Black-box test harness: starts the real server binary with its own data
// folder, HOME and port, and talks to it over HTTPS on loopback only.
#pragma once
#include <csignal>
#include <map>
#include <string>
#include <memory>
#include <utility>
#include <vector>

namespace ovtest {

// A fresh private folder under the system temporary folder (0700), removed
// with its content when the object is destroyed.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
private:
    std::string path_;
};

// A free TCP port on 127.0.0.1 (bound and released; good enough for tests).
int freePort();

struct ServerOptions {
    std::map<std::string, std::string> env;  // added to a clean environment (PATH kept)
    std::vector<std::string> args;           // after the binary; "--port=N" is added unless `noPortArg`
    std::string dataDir;                     // empty: "donnees" inside a fresh TempDir owned by
                                             // the Server (not created: the server makes it)
    std::string home;                        // empty: a fresh TempDir owned by the Server
    int port = 0;                            // 0: freePort()
    bool noPortArg = false;                  // pass the port through PORT instead of --port=
    bool waitListening = true;               // wait until the port accepts TLS (up to 30 s)
};

class Server {
public:
    explicit Server(ServerOptions opts = {});
    ~Server();  // SIGKILL if still running
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    const std::string& dataDir() const { return dataDir_; }
    const std::string& home() const { return home_; }
    // Standard output so far (the banner).
    std::string output();
    // The network key read from the banner (the line of ten spaces then the key).
    std::string netKey();
    bool running();
    // Sends the signal and waits for the exit (up to `waitSeconds`); returns
    // the exit status (128 + signal number when a signal ended it), or -1 when
    // it did not exit (it is then killed). Without a running process, the
    // status it ended with.
    int stop(int sig = SIGINT, int waitSeconds = 20);
    int pid() const { return pid_; }

private:
    // Starts the binary once on port_; false when it could not listen there.
    bool spawn(const ServerOptions& opts);
    int pid_ = -1;
    int port_ = 0;
    int outFd_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string out_;
    std::string dataDir_, home_;
    TempDir* ownedData_ = nullptr;
    TempDir* ownedHome_ = nullptr;
};

struct Response {
    long status = 0;                              // 0 when no HTTP answer came
    std::map<std::string, std::string> headers;   // names in lower case; last value wins
    std::vector<std::string> setCookies;          // every Set-Cookie value
    std::string body;
    std::string error;                            // transport error text, empty on success
};

struct RequestOptions {
    std::string method = "GET";
    std::string body;
    bool hasBody = false;                 // send `body` even when empty
    std::vector<std::string> headers;     // "Name: value"
    std::string cookie;                   // "ov_net=..." sent as Cookie
    std::string sourceIp = "127.0.0.1";   // a loopback address to send from
    std::string host = "127.0.0.1";       // a loopback address to connect to
    long timeoutSeconds = 30;
};

// One HTTPS request (certificate not verified) to https://host:port + path.
Response request(int port, const std::string& path, RequestOptions opts = {});

// A post with a cookie jar for "ov_net".
class Client {
public:
    Client(int port, std::string sourceIp = "127.0.0.1") : port_(port), ip_(std::move(sourceIp)) {}
    Response get(const std::string& path, std::vector<std::string> headers = {});
    Response post(const std::string& path, const std::string& body, std::vector<std::string> headers = {});
    // api/session with the key on the store's folder; true on 200.
    bool login(const std::string& key, const std::string& store = "nouveau");
    std::string cookie;  // "ov_net=TOKEN" once set
private:
    void take(const Response& r);
    int port_;
    std::string ip_;
};

}  // namespace ovtest
