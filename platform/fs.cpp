/*
 * Reads files whole, replaces them so that a crash leaves the old content or the new one, and
 * turns system errors into readable text. Both writers follow one path: fill a temporary file
 * beside the target, sync it, rename it over the target, sync the folder. DurableFile remembers a
 * failed write in err_, so a caller may check commit() alone. writeForeign() adds a random name
 * and refuses links. Both read functions end in readAll(), which takes over the descriptor and
 * closes it.
 */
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

// "operation path: reason" for a system error number.
Status failure(const std::string& what, int err) { return Status::fail(what + ": " + errorText(err)); }

// Works on the text alone: "a.txt" gives ".", "/etc" gives "/", "/a/b" gives "/a" and "/a/b/"
// gives "/a/b".
std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}


// Makes a rename or a creation in the folder of `path` durable.
void syncFolderOf(const std::string& path) {
    // Errors are not reported, because the rename itself has already taken place.
    int dfd = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Reads fd to its end and closes it; more than maxBytes (a file that grows
// while it is read) is a failure.
Result<std::string> readAll(int fd, const std::string& path, off_t sizeHint, size_t maxBytes) {
    std::string out;
    // The size only saves reallocations; the loop reads to the real end, since files under /proc,
    // for instance, report size 0.
    if (sizeHint > 0) out.reserve(size_t(sizeHint));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return failure("read " + path, e);
        }
        if (n == 0) break;
        // Tested before the append, so out never grows beyond maxBytes. readFile() passes
        // SIZE_MAX, which amounts to no limit.
        if (out.size() + size_t(n) > maxBytes) {
            ::close(fd);
            return failure("read " + path, EFBIG);
        }
        out.append(buf, size_t(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so p and left move by what it really took.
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

Status writeDurable(const std::string& path, std::string_view data, unsigned mode, bool uniqueTemp) {
    DurableFile f;
    if (Status st = f.open(path, mode, uniqueTemp); !st) return st;
    // The result can be ignored here, because commit() returns the error that write() kept.
    f.write(data);
    return f.commit();
}

Status renameDurable(const std::string& from, const std::string& to) {
    // Both paths must be on the same file system, or rename fails; an existing target file is
    // replaced in one step.
    if (::rename(from.c_str(), to.c_str()) != 0) return failure("rename " + from + " " + to, errno);
    syncFolderOf(to);
    return {};
}

// A file that was not committed disappears with its object and the target stays untouched. After a
// commit fd_ is -1, so nothing happens.
DurableFile::~DurableFile() { abandon(); }

void DurableFile::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(tmp_.c_str());
        fd_ = -1;
    }
}

Status DurableFile::open(const std::string& path, unsigned mode, bool uniqueTemp) {
    // Opening again drops an unfinished earlier file first.
    abandon();
    path_ = path;
    unique_ = uniqueTemp;
    err_.clear();
    tmp_ = path;
    // Six random bytes give 12 hex characters, as in "x.0123456789ab.tmp", so that writers working
    // at the same time do not share a file. Otherwise the name is "x.tmp", and O_TRUNC empties a
    // leftover.
    if (uniqueTemp) tmp_ += "." + crypto::hex(crypto::randomBytes(6));
    tmp_ += ".tmp";
    // The umask may remove bits from mode, and an existing file keeps its old ones; the fchmod
    // below sets them exactly.
    fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd_ < 0) return keep(failure("open " + tmp_, errno));
    ::fchmod(fd_, mode);
    return {};
}

Status DurableFile::keep(Status st) {
    err_ = st.error();
    return st;
}

bool DurableFile::write(std::string_view data) {
    if (fd_ < 0) {
        // The file was never opened or is already closed. An error kept earlier is not
        // overwritten, as it tells the real cause.
        if (err_.empty()) err_ = failure("write " + tmp_, EBADF).error();
        return false;
    }
    if (!err_.empty()) return false;
    if (!writeAll(fd_, data)) {
        // The message is built before abandon(), whose close and unlink may change errno.
        err_ = failure("write " + tmp_, errno).error();
        // A temporary file that could not be written whole is removed at
        // once, so that a full disk is not filled further by leftovers.
        abandon();
        return false;
    }
    return true;
}

Status DurableFile::commit() {
    if (!err_.empty()) {
        abandon();
        return Status::fail(err_);
    }
    if (fd_ < 0) return keep(failure("write " + tmp_, EBADF));
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    if (::fsync(fd_) != 0) {
        Status st = keep(failure("sync " + tmp_, errno));
        abandon();
        return st;
    }
    int fd = fd_;
    // Cleared before close(), because Linux releases the descriptor even when close() fails, and
    // abandon() must not close a number that may by then belong to another file.
    fd_ = -1;
    if (::close(fd) != 0) {
        Status st = keep(failure("close " + tmp_, errno));
        ::unlink(tmp_.c_str());
        return st;
    }
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
        Status st = keep(failure("rename " + tmp_ + " " + path_, errno));
        // A fixed temporary name stays for the next attempt to replace; a
        // unique one would never be reused.
        if (unique_) ::unlink(tmp_.c_str());
        return st;
    }
    syncFolderOf(path_);
    return {};
}

Result<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure("open " + path, errno);
    struct stat st {};
    // Opening a directory for reading succeeds, so it is caught here to give a clear error.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return failure("read " + path, EISDIR);
    }
    return readAll(fd, path, st.st_size, SIZE_MAX);
}

Result<std::string> readRegular(const std::string& path, size_t maxBytes) {
    // O_NONBLOCK: opening a pipe must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure("open " + path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // st starts zeroed, so after a failed fstat this is false and the general message is used.
        bool dir = S_ISDIR(st.st_mode);
        ::close(fd);
        if (dir) return failure("read " + path, EISDIR);
        return Status::fail("read " + path + ": n'est pas un fichier ordinaire");
    }
    // Refuses a large file before reading it; readAll() applies the limit again in case the file
    // grows.
    if (st.st_size < 0 || uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return failure("read " + path, EFBIG);
    }
    return readAll(fd, path, st.st_size, maxBytes);
}

Status writeForeign(const std::string& path, std::string_view data, unsigned mode) {
    std::string tmp = path + "." + crypto::hex(crypto::randomBytes(8)) + ".tmp";
    // O_EXCL fails when the name exists, even as a link, so the data goes into a file created by
    // this very call.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return failure("open " + tmp, errno);
    ::fchmod(fd, mode);
    if (!writeAll(fd, data) || ::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return failure("write " + tmp, e);
    }
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return failure("close " + tmp, e);
    }
    // rename replaces a link itself rather than its target; a link found
    // under the final name is still refused, so that a planted one is noticed.
    struct stat st {};
    // A failing lstat is normal here: the target often does not exist yet.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        ::unlink(tmp.c_str());
        return failure("rename " + tmp + " " + path, ELOOP);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return failure("rename " + tmp + " " + path, e);
    }
    syncFolderOf(path);
    return {};
}

Status makeDirs(const std::string& path, unsigned mode) {
    if (path.empty()) return Status::fail("mkdir : chemin vide");
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return failure("mkdir " + path, ENOTDIR);
    }
    std::string parent = parentOf(path);
    // Missing parents are made first, up to a folder that exists: with only "/a" present, "/a/b/c"
    // creates "/a/b" and then itself.
    if (parent != path && parent != "." && parent != "/") {
        if (Status up = makeDirs(parent, mode); !up) return up;
    }
    // Another process may have created the folder since the first check, so EEXIST is accepted and
    // the stat below confirms that it is a folder.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return failure("mkdir " + path, errno);
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failure("mkdir " + path, ENOTDIR);
    return {};
}

std::string joinPath(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    // Exactly one slash is put between the parts when dir does not end in one: "/a/" and "/b" give
    // "/a/b", so an absolute name stays below dir. ".." is not resolved.
    if (out.back() != '/') out += '/';
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    out.append(name);
    return out;
}

std::string executablePath() {
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, size_t(n));
}

std::string homeDir() {
    const char* h = std::getenv("HOME");
    // An empty HOME counts as unset; the user database is asked instead.
    if (h && *h) return h;
    struct passwd pw {};
    struct passwd* res = nullptr;
    char buf[4096];
    // pw_dir points into buf, so it must be copied into the returned string before buf goes away.
    if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) return res->pw_dir;
    return {};
}

}  // namespace platform
