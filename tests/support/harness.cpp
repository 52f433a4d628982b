// Black-box harness: starts the real server binary and talks to it over HTTPS
// on loopback. Everything here is test-only (certificates are not verified).
#include "tests/support/harness.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#ifndef OV_SERVER_BINARY
#define OV_SERVER_BINARY ""
#endif

namespace ovtest {

namespace {

std::string tempRoot() {
    const char* t = std::getenv("TMPDIR");
    if (t && *t) return t;
    return "/tmp";
}

// The environment variable wins over the path compiled in, and an empty variable counts as unset.
std::string binaryPath() {
    const char* e = std::getenv("OV_SERVER_BINARY");
    if (e && *e) return e;
    return OV_SERVER_BINARY;
}

// True when a TLS handshake with 127.0.0.1:port completes.
bool tlsReachable(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bounds each send and receive to two seconds, so that a peer which accepts but never answers
    // the handshake cannot hold up the wait loop in spawn.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return false;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    bool ok = false;
    if (ctx) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
        SSL* ssl = SSL_new(ctx);
        if (ssl) {
            // SSL_set_fd does not hand over the descriptor: SSL_free leaves it open, and it is
            // closed separately at the end.
            SSL_set_fd(ssl, fd);
            ok = SSL_connect(ssl) == 1;
            if (ok) SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        SSL_CTX_free(ctx);
    }
    // A failed handshake leaves entries in this thread's OpenSSL error queue, which could mislead
    // a later SSL call.
    ERR_clear_error();
    ::close(fd);
    return ok;
}

void curlInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

// curl aborts the transfer when the returned count differs from the bytes it offered, so the full
// size is returned.
size_t onBody(char* p, size_t sz, size_t n, void* ud) {
    static_cast<Response*>(ud)->body.append(p, sz * n);
    return sz * n;
}

size_t onHeader(char* p, size_t sz, size_t n, void* ud) {
    auto* r = static_cast<Response*>(ud);
    std::string_view line(p, sz * n);
    if (line.rfind("HTTP/", 0) == 0) {  // a new response (after 100 Continue): start over
        r->headers.clear();
        r->setCookies.clear();
        return sz * n;
    }
    size_t colon = line.find(':');
    // The blank line that ends the headers has no colon; it is skipped but still reported as
    // consumed, or curl would fail the transfer.
    if (colon == std::string_view::npos) return sz * n;
    std::string name = lower(trim(line.substr(0, colon)));
    std::string value = trim(line.substr(colon + 1));
    // Cookies also go to a list because the map below keeps only the last value of a repeated
    // name.
    if (name == "set-cookie") r->setCookies.push_back(value);
    r->headers[name] = value;
    return sz * n;
}

std::string jsonQuote(const std::string& s) {
    std::string o = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o += '\\';
            o += char(c);
        } else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += char(c);
        }
    }
    return o + "\"";
}

}  // namespace

// ---------------------------------------------------------------------------

TempDir::TempDir() {
    std::string tmpl = tempRoot() + "/ovtest-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer ending
    // in a null byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // When mkdtemp fails, path_ stays empty and the destructor removes nothing.
    if (::mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code overload reports failures without throwing, which matters inside a
    // destructor.
    std::filesystem::remove_all(path_, ec);
}

namespace {

// True when process `pid` holds a listening TCP socket on `port` (read from
// /proc), so that a test never mistakes another test's server, which may
// have taken the same free port first, for its own.
bool listensOn(int pid, int port) {
    // Works in two steps: collect the inodes of sockets listening on the port from the kernel's
    // tables, then look for a descriptor of the process whose link names one of them, as in
    // "socket:[12345]".
    std::vector<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
            if (!(f >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
            if (st != "0A") continue;  // LISTEN
            size_t colon = local.rfind(':');
            // The table writes the port in hexadecimal after the last colon: "0100007F:4E20" is
            // port 20000.
            if (colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
            inodes.push_back("socket:[" + inode + "]");
        }
    }
    if (inodes.empty()) return false;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ec2;
        auto target = std::filesystem::read_symlink(e.path(), ec2);
        // A descriptor can be closed between the listing and this read; it is then passed over.
        if (ec2) continue;
        for (auto& i : inodes)
            if (target.string() == i) return true;
    }
    return false;
}

}  // namespace

// Ports are picked at random below the kernel's ephemeral range (32768 and
// up), where outgoing connections would steal them, and never twice by one
// test process; another process may still take one before our server binds
// it, which Server handles by starting again on another port.
int freePort() {
    // The lock guards both the set of ports already given and the generator, so threads of one
    // test process cannot receive the same port.
    static std::mutex mu;
    static std::set<int> given;
    static std::mt19937 rng{std::random_device{}() ^ static_cast<unsigned>(::getpid())};
    std::lock_guard<std::mutex> lock(mu);
    std::uniform_int_distribution<int> pick(20000, 32000);
    for (int tries = 0; tries < 500; ++tries) {
        int port = pick(rng);
        if (given.count(port)) continue;
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // The bind is only a probe: it fails when the port is in use, and the close that follows
        // releases it for the server.
        bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) {
            given.insert(port);
            return port;
        }
    }
    // 0 means that no port was found within 500 draws; a socket that cannot be created gives 0 at
    // once.
    return 0;
}

// ---------------------------------------------------------------------------

Server::Server(ServerOptions opts) {
    if (opts.dataDir.empty()) {
        ownedData_ = new TempDir();
        dataDir_ = ownedData_->path() + "/donnees";
    } else {
        dataDir_ = opts.dataDir;
    }
    if (opts.home.empty()) {
        ownedHome_ = new TempDir();
        home_ = ownedHome_->path();
    } else {
        home_ = opts.home;
    }
    // A port picked here may be taken by another test before the server
    // binds it: then the server is started again on another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port fixed by the caller gets a single attempt, since the condition below returns
        // whatever spawn says; a retry would only meet the same port.
        port_ = opts.port ? opts.port : freePort();
        if (spawn(opts) || opts.port || !opts.waitListening) return;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        if (outFd_ >= 0) ::close(outFd_);
        // Back to the state before spawn. Clearing out_ is essential: spawn searches the whole
        // output for the listen error, and text left from this attempt would make the next one
        // fail at once. After five failures pid_ stays -1 and running() is false.
        pid_ = -1;
        outFd_ = -1;
        out_.clear();
        exited_ = false;
    }
}

bool Server::spawn(const ServerOptions& opts) {

    std::vector<std::string> env;
    const char* path = std::getenv("PATH");
    env.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    // Sanitizer settings and the time zone of the test run carry over.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TZ"}) {
        const char* v = std::getenv(keep);
        if (v) env.push_back(std::string(keep) + "=" + v);
    }
    // Variables given by the test take precedence; DATA_DIR, HOME and PORT are filled in only when
    // absent from them.
    std::map<std::string, std::string> vars = opts.env;
    if (!vars.count("DATA_DIR")) vars["DATA_DIR"] = dataDir_;
    if (!vars.count("HOME")) vars["HOME"] = home_;
    if (opts.noPortArg && !vars.count("PORT")) vars["PORT"] = std::to_string(port_);
    for (auto& [k, v] : vars) env.push_back(k + "=" + v);

    std::vector<std::string> args;
    args.push_back(binaryPath());
    if (!opts.noPortArg) args.push_back("--port=" + std::to_string(port_));
    for (auto& a : opts.args) args.push_back(a);

    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the server, while the copies dup2
    // makes on 1 and 2 do not inherit the flag and survive execve.
    if (::pipe2(fds, O_CLOEXEC) != 0) return true;
    // The pointer arrays are built before the fork because a child forked from a threaded process
    // may not allocate reliably. They point into args and env, which must stay unchanged until
    // execve.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Remembered for the child: if the parent dies before prctl takes effect, no death signal will
    // come, and the changed getppid() is what reveals it.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // A clean signal state: the test runner may have blocked signals.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, 0);
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return true;
    }
    // From here the object owns the child and the read end. The write end was closed above so that
    // read can report end of file, and the read end is made non-blocking because output() reads
    // until nothing is left.
    pid_ = pid;
    outFd_ = fds[0];
    ::fcntl(outFd_, F_SETFL, ::fcntl(outFd_, F_GETFL) | O_NONBLOCK);

    if (!opts.waitListening) return true;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && running()) {
        // The /proc check comes first, so a handshake is tried only once this child itself owns
        // the port. The output() call below also drains the pipe on each round, which keeps a
        // talkative server from blocking on a full one.
        if (listensOn(pid_, port_) && tlsReachable(port_)) return true;
        // Our server could not listen: the port went to someone else.
        if (output().find("impossible d'écouter") != std::string::npos) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;  // exited or slow: the test sees it through running()/output()
}

Server::~Server() {
    if (pid_ > 0) {
        int st = 0;
        // 0 means the child is still alive. If it was already reaped, the call fails and no signal
        // is sent to a pid that may belong to another process by now.
        if (::waitpid(pid_, &st, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &st, 0);
        }
    }
    if (outFd_ >= 0) ::close(outFd_);
    delete ownedData_;
    delete ownedHome_;
}

std::string Server::output() {
    if (outFd_ >= 0) {
        char buf[4096];
        // Reads until the pipe is empty or at end of file. The text gathers in out_, so each call
        // returns the output from the start of this run, not just the new part.
        for (;;) {
            ssize_t n = ::read(outFd_, buf, sizeof buf);
            if (n > 0) {
                out_.append(buf, size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
    }
    return out_;
}

std::string Server::netKey() {
    // The banner is written before the listener opens; allow a moment when
    // the caller did not wait for the listener.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::istringstream in(output());
        std::string line;
        while (std::getline(in, line)) {
            // Exactly ten spaces must come before the key: an eleventh makes line[10] a space and
            // the line is passed over. The size test comes first so that line[10] exists.
            if (line.size() > 10 && line.compare(0, 10, "          ") == 0 && line[10] != ' ')
                return line.substr(10);
        }
        // The result is empty when ten seconds pass or the server ends without a matching line.
        if (std::chrono::steady_clock::now() >= until || !running()) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool Server::running() {
    if (pid_ <= 0 || exited_) return false;
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        // waitpid hands out an exit status only once, so it is stored here for stop() and later
        // calls.
        exited_ = true;
        // An exit with code 3 gives 3; an end by SIGKILL (9) gives 128 + 9 = 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
        return false;
    }
    return r == 0;
}

int Server::stop(int sig, int waitSeconds) {
    if (pid_ <= 0) return -1;
    // running() reaps a server that has already ended, so no signal is sent and the recorded
    // status is returned.
    if (!running()) return exited_ ? status_ : -1;
    ::kill(pid_, sig);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (std::chrono::steady_clock::now() < until) {
        if (!running()) return exited_ ? status_ : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    // After SIGKILL this wait may block until the child is reaped. The status is recorded as -1,
    // so a later stop() also reports that the server did not end in time.
    int st = 0;
    ::waitpid(pid_, &st, 0);
    exited_ = true;
    status_ = -1;
    return -1;
}

// ---------------------------------------------------------------------------

Response request(int port, const std::string& path, RequestOptions opts) {
    curlInitOnce();
    Response r;
    CURL* c = curl_easy_init();
    if (!c) {
        r.error = "curl_easy_init";
        return r;
    }
    std::string url = "https://" + opts.host + ":" + std::to_string(port) + path;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Without this curl would fold "/../" and "/./" before sending, and the server would not see
    // the path as the test wrote it.
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    // The empty proxy and the "*" below make curl ignore proxy variables set in the environment of
    // the test run.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for timeouts, which is unsuitable when tests run requests from
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, opts.timeoutSeconds);
    // The "host!" prefix tells curl that this is an address and not an interface name. It sets the
    // source address of the connection, so one test can appear as several clients.
    std::string iface = "host!" + opts.sourceIp;
    curl_easy_setopt(c, CURLOPT_INTERFACE, iface.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);

    struct curl_slist* hs = nullptr;
    // A header name with nothing after the colon removes the header: curl then does not ask for
    // 100 Continue before sending a larger body.
    hs = curl_slist_append(hs, "Expect:");
    for (auto& h : opts.headers) hs = curl_slist_append(hs, h.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hs);
    if (!opts.cookie.empty()) curl_easy_setopt(c, CURLOPT_COOKIE, opts.cookie.c_str());

    if (opts.method == "HEAD") {
        // A plain custom method would leave curl waiting for the body announced by Content-Length,
        // which a HEAD answer never carries.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (opts.method == "POST" || opts.hasBody || !opts.body.empty()) {
        // curl keeps this pointer without copying the data, so opts.body must stay untouched until
        // the transfer is over. The explicit size lets the body be empty or contain null bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, opts.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(opts.body.size()));
        // POSTFIELDS switches curl to POST; this replaces only the method word, so a PUT still
        // sends its body.
        if (opts.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, opts.method.c_str());
    } else if (opts.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, opts.method.c_str());
    }

    CURLcode rc = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    r.status = code;
    // status and error can both be set, for instance when the time runs out after the status line
    // has arrived.
    if (rc != CURLE_OK) r.error = curl_easy_strerror(rc);
    // curl does not copy the header list, so it is freed only after the transfer.
    curl_slist_free_all(hs);
    curl_easy_cleanup(c);
    return r;
}

void Client::take(const Response& r) {
    for (auto& sc : r.setCookies) {
        if (sc.rfind("ov_net=", 0) != 0) continue;
        // Keeps the pair without its attributes: "ov_net=abc; Path=/" is stored as "ov_net=abc",
        // ready to be sent back as a Cookie header.
        std::string v = sc.substr(0, sc.find(';'));
        // An empty value or a Max-Age of zero or less is how a server deletes a cookie, so the jar
        // is emptied.
        bool expired = v == "ov_net=" || lower(sc).find("max-age=0") != std::string::npos ||
                       lower(sc).find("max-age=-") != std::string::npos;
        cookie = expired ? std::string() : v;
    }
}

Response Client::get(const std::string& path, std::vector<std::string> headers) {
    RequestOptions o;
    o.sourceIp = ip_;
    o.headers = std::move(headers);
    o.cookie = cookie;
    Response r = request(port_, path, o);
    take(r);
    return r;
}

Response Client::post(const std::string& path, const std::string& body, std::vector<std::string> headers) {
    RequestOptions o;
    o.method = "POST";
    o.body = body;
    // Makes request() send a body even when it is an empty string.
    o.hasBody = true;
    o.sourceIp = ip_;
    o.headers = std::move(headers);
    o.headers.push_back("Content-Type: application/json");
    o.cookie = cookie;
    Response r = request(port_, path, o);
    take(r);
    return r;
}

bool Client::login(const std::string& key, const std::string& store) {
    // post() passes the answer through take(), so a successful login leaves the session cookie in
    // place for the calls that follow.
    Response r = post("/" + store + "/api/session", "{\"cle\":" + jsonQuote(key) + "}");
    return r.status == 200;
}

}  // namespace ovtest
