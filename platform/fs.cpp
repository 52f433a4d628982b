#include "platform/fs.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/crypto.h"

namespace platform {

namespace {

std::string errText(int e) { return errorText(e); }

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

}  // namespace

std::string errorText(int err) {
    switch (err) {
    case ENOSPC: return "plus de place sur le disque";
    case EDQUOT: return "quota de disque dépassé";
    case EACCES:
    case EPERM: return "accès refusé";
    case ENOENT: return "fichier ou dossier introuvable";
    case ENOTDIR: return "n'est pas un dossier";
    case EISDIR: return "est un dossier";
    case EEXIST: return "existe déjà";
    case EROFS: return "support en lecture seule";
    case EIO: return "erreur d'entrée-sortie du disque";
    case ENAMETOOLONG: return "nom trop long";
    case EMFILE:
    case ENFILE: return "trop de fichiers ouverts";
    case EFBIG: return "fichier trop grand";
    case ELOOP: return "trop de liens symboliques";
    default: return std::strerror(err);
    }
}

std::string writeDurable(const std::string& path, std::string_view data, unsigned mode, bool uniqueTemp) {
    std::string tmp = path;
    if (uniqueTemp) tmp += "." + crypto::hex(crypto::randomBytes(6));
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return "open " + tmp + ": " + errText(errno);
    ::fchmod(fd, mode);
    // A temporary file that could not be written whole is removed, so that a
    // full disk is not filled further by leftovers.
    if (!writeAll(fd, data)) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return "write " + tmp + ": " + errText(e);
    }
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return "sync " + tmp + ": " + errText(e);
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return "close " + tmp + ": " + errText(e);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        // A fixed temporary name stays for the next attempt to replace; a
        // unique one would never be reused.
        if (uniqueTemp) ::unlink(tmp.c_str());
        return "rename " + tmp + " " + path + ": " + errText(e);
    }
    // Make the rename itself durable.
    int dfd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::string renameDurable(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return "rename " + from + " " + to + ": " + errText(errno);
    int dfd = ::open(parentOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

DurableFile::~DurableFile() { abandon(); }

void DurableFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(tmp_.c_str());
        fd_ = -1;
    }
}

std::string DurableFile::open(const std::string& path, unsigned mode, bool uniqueTemp) {
    abandon();
    path_ = path;
    unique_ = uniqueTemp;
    err_.clear();
    tmp_ = path;
    if (uniqueTemp) tmp_ += "." + crypto::hex(crypto::randomBytes(6));
    tmp_ += ".tmp";
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd_ < 0) return err_ = "open " + tmp_ + ": " + errText(errno);
    ::fchmod(fd_, mode);
    return {};
}

bool DurableFile::write(std::string_view data) {
    if (fd_ < 0) {
        if (err_.empty()) err_ = "write " + tmp_ + ": " + errText(EBADF);
        return false;
    }
    if (!err_.empty()) return false;
    if (!writeAll(fd_, data)) {
        err_ = "write " + tmp_ + ": " + errText(errno);
        // A temporary file that could not be written whole is removed at
        // once, so that a full disk is not filled further by leftovers.
        abandon();
        return false;
    }
    return true;
}

std::string DurableFile::commit() {
    if (!err_.empty()) {
        abandon();
        return err_;
    }
    if (fd_ < 0) return err_ = "write " + tmp_ + ": " + errText(EBADF);
    if (::fsync(fd_) != 0) {
        err_ = "sync " + tmp_ + ": " + errText(errno);
        abandon();
        return err_;
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        err_ = "close " + tmp_ + ": " + errText(errno);
        ::unlink(tmp_.c_str());
        return err_;
    }
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
        err_ = "rename " + tmp_ + " " + path_ + ": " + errText(errno);
        if (unique_) ::unlink(tmp_.c_str());
        return err_;
    }
    int dfd = ::open(parentOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::optional<std::string> readFile(const std::string& path, std::string* err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = "open " + path + ": " + errText(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (err) *err = "read " + path + ": " + errText(EISDIR);
        return std::nullopt;
    }
    std::string out;
    if (st.st_size > 0) out.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            if (err) *err = "read " + path + ": " + errText(e);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> readRegular(const std::string& path, size_t maxBytes, std::string* err) {
    // O_NONBLOCK: opening a pipe must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (err) *err = "open " + path + ": " + errText(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        if (err) *err = "read " + path + ": " + (e == EINVAL ? std::string("n'est pas un fichier ordinaire") : errText(e));
        return std::nullopt;
    }
    if (st.st_size < 0 || uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        if (err) *err = "read " + path + ": " + errText(EFBIG);
        return std::nullopt;
    }
    std::string out;
    out.reserve(size_t(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            if (err) *err = "read " + path + ": " + errText(e);
            return std::nullopt;
        }
        if (n == 0) break;
        // A file that grows while it is read is still cut at the bound.
        if (out.size() + size_t(n) > maxBytes) {
            ::close(fd);
            if (err) *err = "read " + path + ": " + errText(EFBIG);
            return std::nullopt;
        }
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

std::string writeForeign(const std::string& path, std::string_view data, unsigned mode) {
    std::string tmp = path + "." + crypto::hex(crypto::randomBytes(8)) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return "open " + tmp + ": " + errText(errno);
    ::fchmod(fd, mode);
    if (!writeAll(fd, data) || ::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return "write " + tmp + ": " + errText(e);
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return "close " + tmp + ": " + errText(e);
    }
    // rename replaces a link itself rather than its target; a link found
    // under the final name is still refused, so that a planted one is noticed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ::unlink(tmp.c_str());
        return "rename " + tmp + " " + path + ": " + errText(ELOOP);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return "rename " + tmp + " " + path + ": " + errText(e);
    }
    int dfd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::string makeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return "mkdir : chemin vide";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return "mkdir " + path + ": " + errText(ENOTDIR);
    }
    std::string parent = parentOf(path);
    if (parent != path && parent != "." && parent != "/") {
        std::string e = makeDirs(parent, mode);
        if (!e.empty()) return e;
    }
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return "mkdir " + path + ": " + errText(errno);
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "mkdir " + path + ": " + errText(ENOTDIR);
    return {};
}

std::string joinPath(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    if (out.back() != '/') out += '/';
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    out.append(name);
    return out;
}

std::string executablePath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
}

std::string homeDir() {
    const char* h = std::getenv("HOME");
    if (h && *h) return h;
    struct passwd pw {};
    struct passwd* res = nullptr;
    char buf[4096];
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) return res->pw_dir;
    return {};
}

}  // namespace platform
