// Small text helpers shared by every folder: trimming, comparing without
// regard to case, cutting UTF-8, percent-escaping, local-time texts. Plain
// functions of their arguments (the time texts read the local time zone).
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The blanks of C's isspace in the "C" locale.
inline constexpr std::string_view asciiSpace = " \t\n\r\v\f";
// The white space JSON allows between tokens.
inline constexpr std::string_view jsonSpace = " \t\n\r";
// The optional white space of HTTP header values.
inline constexpr std::string_view httpSpace = " \t";

// `s` without the leading and trailing bytes found in `blanks`.
std::string_view trim(std::string_view s, std::string_view blanks = asciiSpace);
// `s` without leading and trailing white space, ASCII and Unicode blanks
// (no-break spaces, the spaces of U+2000 to U+200A, ideographic space, …).
std::string_view trimUnicode(std::string_view s);

// The value of a hex digit (either case), -1 for any other character.
int hexDigit(char c);

// Equality of two texts, ASCII letters compared without regard to case.
bool iequals(std::string_view a, std::string_view b);

// The first bytes of `s`, at most `max`, cut on a character boundary (no
// UTF-8 sequence is split).
std::string_view cutUtf8(std::string_view s, size_t max);

// Percent-escaping with upper-case hex digits: letters, digits and "-_.~"
// stay as they are, so do the bytes of `keep`; with `plusForSpace` a blank
// becomes "+" (form and query encoding); every other byte becomes %XX.
std::string percentEscape(std::string_view s, std::string_view keep = {}, bool plusForSpace = false);

// Local time texts.
using timePoint = std::chrono::system_clock::time_point;
std::string localDateTime(timePoint t);      // "2025-03-14 18:30:05"
std::string localDate(timePoint t);          // "2025-03-14"
std::string localCompactStamp(timePoint t);  // "20250314-183005" (file names)
std::string localCompactDate(timePoint t);   // "20250314"

}  // namespace platform
