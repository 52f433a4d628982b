// A real WebDAV server for the tests: Debian's rclone ("serve webdav") on
// 127.0.0.1 with a free port, a user and password, serving a private folder.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/harness.h"

// Runs rclone as a child process so that tests can speak WebDAV over HTTP or HTTPS to a real
// server. The constructor does the whole start: it makes the folders, picks a port, makes the
// certificate if asked, spawns the child and polls the port. It reports failure only through
// ready(), so check that before using url(). The destructor stops the child and waits for its end.
extern char** environ;

namespace peer {

// Runs a program to its end; its exit status, -1 when it could not start.
inline int runProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The pointers refer to the strings inside argv, so argv must outlive the spawn call. The cast
    // is needed because posix_spawnp takes non-const char pointers.
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int st = 0;
    if (waitpid(pid, &st, 0) < 0) return -1;
    // A program killed by a signal has no exit status and also gives -1.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A self-signed certificate for 127.0.0.1 made with the openssl tool.
inline bool makeSelfSigned(const std::string& cert, const std::string& key) {
    // -nodes leaves the key without a passphrase, so it can be loaded unattended. The
    // subjectAltName entry is there because TLS clients match an IP address against it.
    return runProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                       "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"}) == 0;
}

class Rclone {
public:
    // tls: serve HTTPS with a freshly made self-signed certificate.
    Rclone(std::string user, std::string pass, bool tls = false) : user_(std::move(user)), pass_(std::move(pass)) {
        root_ = dir_.path() + "/root";
        std::string home = dir_.path() + "/home";
        ::mkdir(root_.c_str(), 0700);
        ::mkdir(home.c_str(), 0700);
        port_ = ovtest::freePort();
        std::vector<std::string> argv = {"rclone", "serve", "webdav", root_, "--addr",
                                         "127.0.0.1:" + std::to_string(port_), "--user", user_, "--pass", pass_,
                                         "--config", dir_.path() + "/none.conf"};
        if (tls) {
            std::string cert = dir_.path() + "/cert.pem", key = dir_.path() + "/key.pem";
            // Leaving here keeps pid_ at -1 and ready_ false, so the destructor has no child to
            // stop.
            if (!makeSelfSigned(cert, key)) return;
            argv.insert(argv.end(), {"--cert", cert, "--key", key});
        }
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::string envHome = "HOME=" + home;
        // The child gets only these two variables, so neither the user's home nor any rclone
        // setting in the test's environment reaches it.
        std::vector<char*> env = {const_cast<char*>(envHome.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                                  nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string log = dir_.path() + "/rclone.log";
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawn(&pid_, "/usr/bin/rclone", &fa, nullptr, args.data(), env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (pid_ <= 0) return;
        // Tries up to 300 times with 50 ms pauses, about 15 seconds, and stops at the first
        // accepted connection.
        for (int i = 0; i < 300 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ready_ = accepts(port_);
    }
    ~Rclone() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting reaps the child. The member dir_ is destroyed after this body, so the child
            // has ended by then.
            int st;
            ::waitpid(pid_, &st, 0);
        }
    }
    // A copy would signal and reap the same process a second time.
    Rclone(const Rclone&) = delete;
    Rclone& operator=(const Rclone&) = delete;

    bool ready() const { return ready_; }
    int port() const { return port_; }
    // The object does not remember its mode: pass the same tls value as to the constructor.
    std::string url(bool tls = false) const {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
    }
    // The folder that rclone serves.
    const std::string& root() const { return root_; }

private:
    ovtest::TempDir dir_;
    std::string user_, pass_, root_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace peer
