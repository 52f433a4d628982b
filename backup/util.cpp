#include "backup/util.h"

#include <cstdio>
#include <ctime>

namespace bk {

namespace {

// Length of the white-space character at the start of s (0 when none).
size_t spaceAt(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char c = s[0];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq ? seq.size() : 0; };
    if (size_t n = is("\xC2\x85") + is("\xC2\xA0")) return n;
    if (size_t n = is("\xE1\x9A\x80")) return n;
    if (s.size() >= 3 && c == 0xE2 && (unsigned char)s[1] == 0x80) {
        unsigned char d = s[2];
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (size_t n = is("\xE2\x81\x9F") + is("\xE3\x80\x80")) return n;
    return 0;
}

// Length of the white-space character that ends s (0 when none).
size_t spaceBefore(std::string_view s) {
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        std::string_view tail = s.substr(s.size() - len);
        if (spaceAt(tail) == len) return len;
    }
    return 0;
}

std::tm localTm(std::chrono::system_clock::time_point t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
    while (size_t n = spaceAt(s)) s.remove_prefix(n);
    while (size_t n = spaceBefore(s)) s.remove_suffix(n);
    return s;
}

std::string localDateTime(std::chrono::system_clock::time_point t) {
    std::tm tm = localTm(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string localStamp(std::chrono::system_clock::time_point t) {
    std::tm tm = localTm(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string localDate(std::chrono::system_clock::time_point t) {
    std::tm tm = localTm(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string utcMillis(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    long long secs = ms / 1000, rest = ms % 1000;
    if (rest < 0) { rest += 1000; secs -= 1; }
    std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, rest);
    return buf;
}

size_t runeCount(std::string_view s) {
    size_t n = 0;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + len > s.size()) len = 1;
        for (size_t k = 1; k < len; ++k)
            if (((unsigned char)s[i + k] >> 6) != 2) { len = 1; break; }
        i += len;
        ++n;
    }
    return n;
}

}  // namespace bk
