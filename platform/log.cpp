// The server log: one file in the data folder, append-only, one timestamped
// line per call written with a single write(2), so lines of concurrent tasks
// never mix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/mutex.h"
#include "platform/text.h"

namespace platform {

namespace {
std::atomic<int> logFd{-1};

// The log is rotated by size, so that no request can fill the disk with it:
// past 10 MiB "serveur.log" becomes "serveur.log.1" (".1" becomes ".2", and
// so on), the oldest of the four kept copies goes.
constexpr int64_t logRotateAt = int64_t(10) << 20;
constexpr int logCopies = 4;
platform::Mutex rotateMu;                 // one rotation at a time; guards logPath
std::string logPath GUARDED_BY(rotateMu);
std::atomic<int64_t> logSize{0};     // bytes in the current file, about

void rotateLog() {
    if (!rotateMu.try_lock()) return;  // another thread is at it
    platform::UniqueLock l(rotateMu, std::adopt_lock);
    if (logPath.empty()) return;
    int fd = logFd.load();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return;
    if (st.st_size < logRotateAt) {
        logSize = st.st_size;
        return;
    }
    for (int i = logCopies - 1; i >= 1; --i)
        ::rename((logPath + "." + std::to_string(i)).c_str(), (logPath + "." + std::to_string(i + 1)).c_str());
    ::rename(logPath.c_str(), (logPath + ".1").c_str());
    // The new file takes the descriptor's number (dup2), so that writers that
    // loaded it meanwhile write to one file or the other, never to a closed one.
    int nfd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    logSize = 0;  // on failure the renamed file goes on; the next try comes 10 MiB later
    if (nfd < 0) return;
    ::dup2(nfd, fd);
    ::close(nfd);
}

void appendHex(std::string& out, const char* prefix, unsigned v, int digits) {
    static const char* hx = "0123456789abcdef";
    out += prefix;
    for (int i = digits - 1; i >= 0; --i) out += hx[(v >> (4 * i)) & 0xf];
}

// Decodes one UTF-8 sequence at s[i]; returns its length (0 when invalid).
size_t utf8At(std::string_view s, size_t i, unsigned& cp) {
    unsigned char c = (unsigned char)s[i];
    size_t len;
    unsigned min;
    if (c < 0x80) { cp = c; return 1; }
    if ((c & 0xe0) == 0xc0) { len = 2; cp = c & 0x1f; min = 0x80; }
    else if ((c & 0xf0) == 0xe0) { len = 3; cp = c & 0x0f; min = 0x800; }
    else if ((c & 0xf8) == 0xf0) { len = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char d = (unsigned char)s[i + k];
        if ((d & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return len;
}

// Characters shown as they are inside a quoted text: the printable ones.
bool printable(unsigned cp) {
    if (cp < 0x20 || cp == 0x7f) return false;
    if (cp >= 0x80 && cp < 0xa0) return false;      // C1 controls
    if (cp == 0xad) return false;                    // soft hyphen
    if (cp >= 0x200b && cp <= 0x200f) return false;  // zero-width and direction marks
    if (cp >= 0x2028 && cp <= 0x202e) return false;  // separators, embeddings
    if (cp >= 0x2060 && cp <= 0x206f) return false;
    if (cp == 0xfeff) return false;
    if (cp >= 0xfff9 && cp <= 0xfffb) return false;
    if (cp >= 0xe000 && cp <= 0xf8ff) return false;  // private use
    if ((cp & 0xfffe) == 0xfffe) return false;       // non-characters
    if (cp >= 0xf0000) return false;
    return true;
}
}  // namespace

Status openLog(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Status::fail("ouverture du journal " + path + " impossible : " + errorText(errno));
    platform::Lock l(rotateMu);
    struct stat st {};
    logSize = ::fstat(fd, &st) == 0 ? int64_t(st.st_size) : 0;
    logPath = path;
    int old = logFd.exchange(fd);
    if (old >= 0) ::close(old);
    return {};
}

void logln(const char* fmt, ...) {
    int fd = logFd.load();
    if (fd < 0) return;
    std::string line = platform::localDateTime(std::chrono::system_clock::now());
    line += ' ';

    va_list ap, ap2;
    va_start(ap, fmt);
    va_copy(ap2, ap);
    char small[512];
    int len = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (len < 0) {
        va_end(ap2);
        return;
    }
    if (size_t(len) < sizeof small) {
        line.append(small, size_t(len));
    } else {
        std::string big(size_t(len) + 1, '\0');
        std::vsnprintf(big.data(), big.size(), fmt, ap2);
        big.resize(size_t(len));
        line += big;
    }
    va_end(ap2);
    line += '\n';
    // One write of the whole line; a short write (disk full) is not retried
    // so that no other line can slip into the middle of this one.
    for (;;) {
        ssize_t w = ::write(fd, line.data(), line.size());
        if (w < 0 && errno == EINTR) continue;
        if (w > 0 && logSize.fetch_add(w) + w >= logRotateAt) rotateLog();
        break;
    }
}

std::string logQuote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        size_t len = utf8At(s, i, cp);
        if (len == 0) {
            appendHex(out, "\\x", (unsigned char)s[i], 2);
            ++i;
            continue;
        }
        if (len == 1) {
            char c = char(cp);
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default:
                if (printable(cp)) out += c;
                else appendHex(out, "\\x", cp, 2);
            }
        } else if (printable(cp)) {
            out.append(s.substr(i, len));
        } else if (cp < 0x10000) {
            appendHex(out, "\\u", cp, 4);
        } else {
            appendHex(out, "\\U", cp, 8);
        }
        i += len;
    }
    out += '"';
    return out;
}

std::string logSafe(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) appendHex(out, "\\x", c, 2);
        else out += char(c);
    }
    return out;
}

}  // namespace platform
