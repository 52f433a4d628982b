// The shared text helpers: trimming, case, UTF-8 cutting, percent-escaping,
// local-time texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/text.h"

namespace {

TEST(PlatformText, TrimTakesOnlyTheBlanksItIsGiven) {
    // The second argument is a set of single bytes. Vertical tab and form feed are in asciiSpace
    // but not in jsonSpace, and the two bytes of a no-break space are in neither, so they stay.
    struct Case { std::string_view in, blanks, out; } cases[] = {
        {"  a b \t\n", platform::asciiSpace, "a b"},
        {"\v\fx\r", platform::asciiSpace, "x"},
        {" \t \n", platform::asciiSpace, ""},
        {"", platform::asciiSpace, ""},
        {"\vx\v", platform::jsonSpace, "\vx\v"},  // not JSON white space
        {"\n{}\r\n", platform::jsonSpace, "{}"},
        {"\t a=1 ", platform::httpSpace, "a=1"},
        {"\na=1\r", platform::httpSpace, "\na=1\r"},  // HTTP trims blanks and tabs only
        {"\xC2\xA0x\xC2\xA0", platform::asciiSpace, "\xC2\xA0x\xC2\xA0"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::trim(c.in, c.blanks), c.out) << c.in;
    EXPECT_EQ(platform::trim("  x  "), "x");
}

TEST(PlatformText, TrimUnicodeTakesNoBreakAndWideSpaces) {
    // Whole characters are compared, not bytes: the zero-width space E2 80 8B stays although it
    // shares its first two bytes with the em space E2 80 83.
    struct Case { std::string_view in, out; } cases[] = {
        {"\xC2\xA0/srv/b\xE2\x80\xAF", "/srv/b"},    // no-break, narrow no-break
        {"\xE3\x80\x80 x \xE2\x80\x83\t", "x"},       // ideographic space, em space
        {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},      // zero-width space is no blank
        {"\xC2\x85\xE1\x9A\x80", ""},
        {"é", "é"},
        {"\xC2", "\xC2"},                             // a lone lead byte stays
    };
    for (const auto& c : cases) EXPECT_EQ(platform::trimUnicode(c.in), c.out) << c.in;
}

TEST(PlatformText, IequalsFoldsAsciiLettersOnly) {
    // The unequal pairs "[" and "{", "@" and "`", and the last bytes of É and é differ only in bit
    // 0x20, as a letter's two cases do. Folding that bit without checking for a letter would make
    // them equal.
    struct Case { std::string_view a, b; bool eq; } cases[] = {
        {"Content-Length", "content-length", true}, {"GZIP", "gzip", true}, {"", "", true},
        {"gzip", "gzip2", false}, {"É", "é", false}, {"[", "{", false}, {"@", "`", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::iequals(c.a, c.b), c.eq) << c.a << " " << c.b;
}

TEST(PlatformText, HexDigitsOfEitherCase) {
    // The refused characters include the direct neighbours of the digit and letter ranges, where a
    // wrong comparison would show.
    struct Case { char c; int v; } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'/', -1}, {':', -1},
                                              {'@', -1}, {'G', -1}, {'`', -1}, {'\0', -1}};
    for (const auto& c : cases) EXPECT_EQ(platform::hexDigit(c.c), c.v) << c.c;
}

TEST(PlatformText, CutUtf8NeverSplitsACharacter) {
    // The limit counts bytes. "€€" has 6, so a limit of 5 falls inside the second character and
    // the cut goes back to 3.
    struct Case { std::string in; size_t max; std::string out; } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abcdef", 3, "abc"},
        {"aé", 2, "a"},                    // é is two bytes
        {"aé", 3, "aé"},
        {"€€", 5, "€"},                    // three-byte characters
        {"a\xF0\x9F\x98\x80", 4, "a"},     // a four-byte character
        {"x", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::cutUtf8(c.in, c.max), c.out) << c.in << " " << c.max;
}

TEST(PlatformText, PercentEscapeKeepsUnreservedAndTheGivenBytes) {
    // With plus set, a space becomes "+" and a real "+" becomes %2B, so the two stay distinct.
    // Keeping "+" does not change how a space is written: it is still %20.
    struct Case { std::string_view in, keep; bool plus; std::string_view out; } cases[] = {
        {"OV_auto_20250314-183005.ovb", "", false, "OV_auto_20250314-183005.ovb"},
        {"a b/c?d#e%", "", false, "a%20b%2Fc%3Fd%23e%25"},
        {"a b+c", "", true, "a+b%2Bc"},
        {"name = 'x' and trashed = false", "", true, "name+%3D+%27x%27+and+trashed+%3D+false"},
        {"Ecole:jo@x.fr", ":@$&+=", false, "Ecole:jo@x.fr"},
        {"/a b/é", "$&+,/:;=@", false, "/a%20b/%C3%A9"},
        {std::string_view("\0\xFF", 2), "", false, "%00%FF"},
        {"~-_.", "", true, "~-_."},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::percentEscape(c.in, c.keep, c.plus), c.out) << c.in;
}

TEST(PlatformText, LocalTimeTextsSayTheirFormat) {
    // 2025-03-14 18:30:05 local time, whatever the zone of the machine.
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025.
    tm.tm_year = 125;
    tm.tm_mon = 2;
    tm.tm_mday = 14;
    tm.tm_hour = 18;
    tm.tm_min = 30;
    tm.tm_sec = 5;
    // A negative value lets mktime find out itself whether daylight saving time applies on that
    // day.
    tm.tm_isdst = -1;
    // The extra 999 milliseconds must be dropped, not rounded up: the second stays 05.
    auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(999);
    EXPECT_EQ(platform::localDateTime(t), "2025-03-14 18:30:05");
    EXPECT_EQ(platform::localDate(t), "2025-03-14");
    EXPECT_EQ(platform::localCompactStamp(t), "20250314-183005");
    EXPECT_EQ(platform::localCompactDate(t), "20250314");
}

}  // namespace
