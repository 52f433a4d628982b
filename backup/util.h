// Small helpers shared by the backup files: white space, time texts, UTF-8.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace bk {

// The text without leading and trailing white space (ASCII and Unicode
// blanks such as no-break spaces).
std::string_view trimSpace(std::string_view s);
// Local time as "YYYY-MM-DD HH:MM:SS".
std::string localDateTime(std::chrono::system_clock::time_point t);
// Local time as "YYYYMMDD-HHMMSS" (backup file names).
std::string localStamp(std::chrono::system_clock::time_point t);
// Local date as "YYYYMMDD".
std::string localDate(std::chrono::system_clock::time_point t);
// UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utcMillis(std::chrono::system_clock::time_point t);
// Number of characters (code points) of a UTF-8 text; a stray byte counts as one.
size_t runeCount(std::string_view s);

}  // namespace bk
