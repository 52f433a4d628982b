// Server core helpers shared by every part: the log writer, the machine's
// addresses and the JSON reply routine.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "server/http.h"

// Opens (creating, 0600, append mode) the log file; false when it cannot be opened.
bool openLog(const std::string& path);
// Appends one line "YYYY-MM-DD HH:MM:SS message" (local time) with a single
// write; nothing when no log is open. printf-style: %s %d only (callers format
// %q and %v themselves with logQuote / an error text).
void logln(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A text in double quotes with quotes, backslashes and non-printable
// characters escaped (the %q of the log and the access journal).
std::string logQuote(std::string_view s);
// A text from outside with its control characters escaped, so that it stays
// on one log line.
std::string logSafe(std::string_view s);

// IPv4 addresses of the up, non-loopback interfaces, in system order
// (IPv4-mapped IPv6 addresses included as IPv4). Never fails.
std::vector<std::string> localIPs();

// A complete JSON reply: Content-Type "application/json; charset=utf-8",
// Cache-Control "no-store", the encoded value and one line break.
void jsonOut(http::Reply& w, int status, const json::Value& v);
// The same with the body null (405 replies).
void jsonOutNull(http::Reply& w, int status);
// The same with a body that is already encoded JSON (a line break is added).
void jsonOutRaw(http::Reply& w, int status, std::string encoded);

// Process-wide settings, written during start-up only.
struct Settings {
    std::string port = "47840";
    std::string dataDir;
};
Settings& settings();
