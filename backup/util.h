// Small helpers shared by the backup files: UTC time text, UTF-8 length.
#pragma once
#include <chrono>
#include <string>
#include <string_view>

namespace backup {

// UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utcMillis(std::chrono::system_clock::time_point t);
// Number of characters (code points) of a UTF-8 text; a stray byte counts as one.
size_t runeCount(std::string_view s);

}  // namespace backup
