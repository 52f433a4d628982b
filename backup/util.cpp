/*
 * Two stateless helpers: one turns a clock time into fixed-layout UTC text, the other counts UTF-8
 * characters and accepts malformed input.
 */
#include "backup/util.h"

#include <cstdio>
#include <ctime>

namespace backup {

std::string utcMillis(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    long long secs = ms / 1000, rest = ms % 1000;
    // Division truncates toward zero, so a time before 1970 borrows a second: -1 ms becomes secs
    // -1 and rest 999.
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
        // A sequence cut off by the end of the text counts byte by byte: E2 82 alone gives 2.
        if (i + len > s.size()) len = 1;
        for (size_t k = 1; k < len; ++k)
            if (((unsigned char)s[i + k] >> 6) != 2) { len = 1; break; }
        i += len;
        ++n;
    }
    return n;
}

}  // namespace backup
