/*
 * Trims, compares, cuts and escapes text byte by byte, and turns time points into local-time
 * strings. trimUnicode peels one blank at a time from each end, the back being tested with the
 * same recogniser as the front. Functions that return a view point into the caller's text, which
 * must outlive it; the date functions differ only in the format they give one shared formatter.
 */
#include "platform/text.h"

#include <cstdio>
#include <ctime>

namespace platform {

namespace {

// Length of the white-space character at the start of s (0 when none).
size_t spaceAt(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char c = s[0];
    if (asciiSpace.find(char(c)) != std::string_view::npos) return 1;
    auto is = [&](std::string_view seq) { return s.substr(0, seq.size()) == seq ? seq.size() : 0; };
    // At most one of the two sequences can match, so the sum is that one's length or 0.
    if (size_t n = is("\xC2\x85") + is("\xC2\xA0")) return n;
    if (size_t n = is("\xE1\x9A\x80")) return n;
    if (s.size() >= 3 && c == 0xE2 && (unsigned char)s[1] == 0x80) {
        unsigned char d = s[2];
        // Third byte after E2 80: 80 to 8A are U+2000 to U+200A, A8 and A9 are U+2028 and U+2029,
        // AF is U+202F.
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (size_t n = is("\xE2\x81\x9F") + is("\xE3\x80\x80")) return n;
    return 0;
}

// Length of the white-space character that ends s (0 when none).
size_t spaceBefore(std::string_view s) {
    // The blank must fill the whole tail tried: for a text ending in E3 80 80, lengths 1 and 2
    // find nothing and 3 matches.
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len)
        if (spaceAt(s.substr(s.size() - len)) == len) return len;
    return 0;
}

std::tm localTm(timePoint t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}

}  // namespace

std::string_view trim(std::string_view s, std::string_view blanks) {
    size_t b = s.find_first_not_of(blanks);
    // Empty or all-blank text gives an empty view at the end of s.
    if (b == std::string_view::npos) return s.substr(s.size());
    size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e + 1 - b);
}

std::string_view trimUnicode(std::string_view s) {
    while (size_t n = spaceAt(s)) s.remove_prefix(n);
    while (size_t n = spaceBefore(s)) s.remove_suffix(n);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only A to Z are folded; the bytes of accented letters must match exactly.
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view cutUtf8(std::string_view s, size_t max) {
    if (s.size() <= max) return s;
    // s[n] is the first byte dropped: "aé" (61 C3 A9) with max 2 steps back from A9 to C3 and
    // keeps "a".
    size_t n = max;
    // Step back over continuation bytes so that no character is split.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

std::string percentEscape(std::string_view s, std::string_view keep, bool plusForSpace) {
    static const char* hexd = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (unsigned char c : s) {
        // A space listed in keep counts as plain, so it stays a space even with plusForSpace.
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~' || keep.find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
        } else if (c == ' ' && plusForSpace) {
            out += '+';
        } else {
            out += '%';
            out += hexd[c >> 4];
            out += hexd[c & 15];
        }
    }
    return out;
}

// The local time by a format that takes year, month, day, hours, minutes
// and seconds in that order (a date-only format leaves the last three).
static std::string localText(timePoint t, const char* format) {
    std::tm tm = localTm(t);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0: March 2025 is held as 125 and 2. Arguments that
    // a date-only format does not use are ignored.
    std::snprintf(buf, sizeof buf, format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

std::string localDateTime(timePoint t) { return localText(t, "%04d-%02d-%02d %02d:%02d:%02d"); }
std::string localDate(timePoint t) { return localText(t, "%04d-%02d-%02d"); }
std::string localCompactStamp(timePoint t) { return localText(t, "%04d%02d%02d-%02d%02d%02d"); }
std::string localCompactDate(timePoint t) { return localText(t, "%04d%02d%02d"); }

}  // namespace platform
