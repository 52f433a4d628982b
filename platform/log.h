// The server log: "serveur.log" of the data folder, append-only, one line
// per call. Needs no lock from its callers (one write(2) per line on an
// O_APPEND descriptor; rotation takes a lock of its own).
#pragma once
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform {

// Opens (creating, 0600, append mode) the log file; a failure names the path
// and the system's error when it cannot be opened (the previous log, if
// any, stays in use).
Status openLog(const std::string& path);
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

}  // namespace platform
