// The journal of a store: queued appends, group commit, replay and cut.
#include "document/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"
#include "platform/log.h"

namespace document {

namespace {

constexpr size_t headerSize = 8;
constexpr size_t minBody = 9;  // revision and client id length

void putU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

uint32_t getU32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

uint32_t crcOf(const char* p, size_t n) {
    uLong c = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB at a time; a body is far below that.
    return uint32_t(crc32(c, reinterpret_cast<const Bytef*>(p), uInt(n)));
}

void syncFolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

}  // namespace

std::string journalRecord(int64_t rev, std::string_view cid, std::string_view ops) {
    std::string body;
    size_t cidLen = cid.size() > 255 ? 255 : cid.size();
    body.reserve(minBody + cidLen + ops.size());
    uint64_t r = uint64_t(rev);
    for (int i = 0; i < 8; ++i) body.push_back(char((r >> (8 * i)) & 0xFF));
    body.push_back(char(cidLen));
    body.append(cid.substr(0, cidLen));
    body.append(ops);
    std::string rec;
    rec.reserve(headerSize + body.size());
    putU32(rec, uint32_t(body.size()));
    putU32(rec, crcOf(body.data(), body.size()));
    rec += body;
    return rec;
}

journal::~journal() {
    if (fd >= 0) ::close(fd);
}

platform::Result<int64_t> journal::open(const std::string& p, int64_t rev,
                                        const std::function<void(int64_t, std::string_view, std::string_view)>& apply) {
    // Opened once per store at start-up; a second open starts afresh.
    if (fd >= 0) ::close(fd);
    fd = -1;
    on = false;
    {
        platform::Lock lk(mu);  // start-up: no other thread uses the journal yet
        index.clear();
        pending.clear();
        size = 0;
        durable = rev;
    }
    path = p;
    durableSeen = rev;
    std::string text;
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        auto t = platform::readFile(path);
        if (!t) return t.status();
        text = std::move(*t);
    }
    // Whole records with a matching checksum, in order; the first that is
    // not ends the journal.
    size_t at = 0, goodEnd = 0;
    int64_t cur = rev;
    bool gap = false;
    std::vector<written> found;
    while (at + headerSize <= text.size()) {
        uint32_t len = getU32(text.data() + at);
        uint32_t crc = getU32(text.data() + at + 4);
        if (len < minBody || len > text.size() - at - headerSize) break;
        const char* b = text.data() + at + headerSize;
        if (crcOf(b, len) != crc) break;
        uint64_t r = 0;
        for (int i = 0; i < 8; ++i) r |= uint64_t(static_cast<unsigned char>(b[i])) << (8 * i);
        size_t cidLen = static_cast<unsigned char>(b[8]);
        if (minBody + cidLen > len) break;
        int64_t recRev = int64_t(r);
        if (recRev > cur + 1) {
            gap = true;
            break;
        }
        if (recRev == cur + 1) {
            apply(recRev, std::string_view(b + minBody, cidLen),
                  std::string_view(b + minBody + cidLen, len - minBody - cidLen));
            cur = recRev;
        }
        found.push_back(written{recRev, off_t(at)});
        at += headerSize + len;
        goodEnd = at;
    }
    if (goodEnd < text.size()) {
        if (gap) {
            // Changes that do not follow the store file (it was replaced while
            // the server was stopped): kept aside, never replayed over it.
            std::string aside = path + ".ecarte";
            std::string e = platform::writeDurable(aside, text, 0600).error();
            if (e.empty()) platform::logln("journal %s : révisions sans suite, gardées sous %s", path.c_str(),
                                           aside.c_str());
            else platform::logln("journal %s : révisions sans suite, copie impossible : %s", path.c_str(),
                                 platform::logSafe(e).c_str());
        } else {
            platform::logln("journal %s : fin incomplète ignorée (%s octets)", path.c_str(),
                            std::to_string(text.size() - goodEnd).c_str());
        }
    }
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return platform::Status::fail("open " + path + ": " + platform::errorText(errno));
    if (goodEnd < text.size()) {
        if (::ftruncate(fd, off_t(goodEnd)) != 0 || ::fdatasync(fd) != 0) {
            platform::Status failed = platform::Status::fail("ftruncate " + path + ": " + platform::errorText(errno));
            ::close(fd);
            fd = -1;
            return failed;
        }
    }
    if (!exists) syncFolderOf(path);
    on = true;
    {
        platform::Lock lk(mu);
        index = std::move(found);
        size = off_t(goodEnd);
        durable = cur;
    }
    durableSeen = cur;
    return cur;
}

void journal::append(int64_t rev, std::string_view cid, std::string_view ops) {
    if (!on) return;
    std::string rec = journalRecord(rev, cid, ops);
    platform::Lock lk(mu);
    pending.push_back(queued{rev, std::move(rec)});
}

platform::Status journal::waitFor(int64_t rev) {
    if (!on || durableSeen.load(std::memory_order_acquire) >= rev) return {};
    platform::UniqueLock lk(mu);
    while (durable < rev) {
        if (busy) {
            cv.wait(lk.native());
            continue;
        }
        if (fd < 0) return platform::Status::fail("journal " + path + " fermé");
        if (pending.empty())
            return platform::Status::fail("journal " + path + " : révision " + std::to_string(rev) + " absente");
        // This waiter writes for everyone queued so far.
        busy = true;
        std::vector<queued> batch;
        batch.swap(pending);
        std::string buf;
        size_t total = 0;
        for (const auto& q : batch) total += q.bytes.size();
        buf.reserve(total);
        for (const auto& q : batch) buf += q.bytes;
        off_t base = size;
        lk.unlock();
        std::string err;
        if (!platform::writeAll(fd, buf) || ::fdatasync(fd) != 0) err = platform::errorText(errno);
        if (err.empty()) syncCount.fetch_add(1, std::memory_order_relaxed);
        else if (::ftruncate(fd, base) != 0) {
            // The torn bytes stay; the next load stops there, and the store
            // file written by the next flush holds these changes anyway.
        }
        lk.lock();
        busy = false;
        if (!err.empty()) {
            // Kept queued, in order, for the next attempt (or the next flush).
            batch.insert(batch.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
            pending.swap(batch);
            cv.notify_all();
            return platform::Status::fail("écriture " + path + " : " + err);
        }
        off_t o = base;
        for (const auto& q : batch) {
            index.push_back(written{q.rev, o});
            o += off_t(q.bytes.size());
        }
        size = o;
        if (batch.back().rev > durable) durable = batch.back().rev;
        durableSeen.store(durable, std::memory_order_release);
        cv.notify_all();
    }
    return {};
}

void journal::cut(int64_t rev) {
    if (!on) return;
    platform::UniqueLock lk(mu);
    while (busy) cv.wait(lk.native());
    // Queued records the store file already holds need no write any more.
    size_t drop = 0;
    while (drop < pending.size() && pending[drop].rev <= rev) ++drop;
    pending.erase(pending.begin(), pending.begin() + long(drop));
    if (rev > durable) {
        durable = rev;
        durableSeen.store(durable, std::memory_order_release);
        cv.notify_all();
    }
    if (fd < 0 || index.empty() || index.front().rev > rev) return;
    size_t keep = 0;
    while (keep < index.size() && index[keep].rev <= rev) ++keep;
    busy = true;
    off_t from = keep < index.size() ? index[keep].at : size;
    off_t end = size;
    lk.unlock();
    std::string err;
    int newFd = -1;
    if (from == end) {
        // Nothing after `rev`: the file is emptied in place.
        if (::ftruncate(fd, 0) != 0 || ::fdatasync(fd) != 0) err = "ftruncate: " + platform::errorText(errno);
    } else {
        // The records after `rev` are copied to a new file that replaces the old one.
        std::string tail(size_t(end - from), '\0');
        ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
        if (n != ssize_t(tail.size())) {
            err = "lecture: " + platform::errorText(n < 0 ? errno : EIO);
        } else {
            err = platform::writeDurable(path, tail, 0600).error();
            if (err.empty()) {
                newFd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC, 0600);
                if (newFd < 0) {
                    // The old descriptor names the replaced file: appends
                    // there would be lost, so the journal stops.
                    err = "open: " + platform::errorText(errno);
                    ::close(fd);
                    fd = -1;
                }
            }
        }
    }
    lk.lock();
    busy = false;
    if (err.empty()) {
        if (newFd >= 0) {
            ::close(fd);
            fd = newFd;
        }
        index.erase(index.begin(), index.begin() + long(keep));
        for (auto& w : index) w.at -= from;
        size = end - from;
    } else {
        // The journal keeps its old records: replaying them over a newer
        // store file skips them (their revisions are at or below its own).
        platform::logln("ERREUR journal %s : %s", path.c_str(), platform::logSafe(err).c_str());
    }
    cv.notify_all();
}

}  // namespace document
