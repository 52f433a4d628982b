/*
 * Exercises the JSON reader, value type and writer by fixed tables and by seeded random input.
 * Most checks write a value into a string and compare that text byte for byte, either with a
 * literal or with refString and refNumber, slow encoders kept here that share no code with the
 * writer. num and roundTrip wrap the calls for one number and for a parse followed by a write. A
 * deliberate change in the output format therefore has to be made in the literals and in the
 * reference encoders together.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

// Starts from an empty string because writeNumber appends to what it is given; the big-integer
// test relies on that to build a document around a number.
std::string num(double d) {
    std::string s;
    json::writeNumber(s, d);
    return s;
}

// The error marker cannot be confused with written output, since the writer escapes "<" and no
// JSON text begins with it.
std::string roundTrip(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return "<error>";
    return json::toJson(*v);
}

TEST(JsonWriter, NumbersUseTheShortestFormThatReadsBack) {
    struct Case { double in; const char* out; };
    // The table pins both ends of the plain-digit range: 1e20 and 1e-6 are spelled out, 1e21 and
    // 1e-7 take an exponent without zero padding. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so the literal itself already rounds to the even neighbour ending in 992.
    // Negative zero keeps its sign here, unlike in plainNumber.
    const Case cases[] = {
        {0, "0"}, {1, "1"}, {-1, "-1"}, {12, "12"}, {1.5, "1.5"}, {0.1, "0.1"},
        {1e20, "100000000000000000000"}, {1e21, "1e+21"}, {123456789012345680000.0, "123456789012345680000"},
        {1e-6, "0.000001"}, {1e-7, "1e-7"}, {1.5e-7, "1.5e-7"}, {-2.5e-10, "-2.5e-10"},
        {1e300, "1e+300"}, {5e-324, "5e-324"}, {0.30000000000000004, "0.30000000000000004"},
        {9007199254740993.0, "9007199254740992"}, {1234.5678, "1234.5678"}, {-42, "-42"},
        {9007199254740991.0, "9007199254740991"}, {-9007199254740993.0, "-9007199254740992"}, {-0.0, "-0"},
    };
    for (const Case& c : cases) EXPECT_EQ(num(c.in), c.out) << c.in;
}

TEST(JsonWriter, StringsAreEscapedTheHtmlSafeWay) {
    struct Case { std::string in; const char* out; };
    const Case cases[] = {
        {"abc", "\"abc\""},
        {"<a href=\"x\">&</a>", "\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\""},
        {"l1\nl2\r\t\\", "\"l1\\nl2\\r\\t\\\\\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"élève — ☺ 😀", "\"élève — ☺ 😀\""},
        {"\xe2\x80\xa8|\xe2\x80\xa9", "\"\\u2028|\\u2029\""},
        {"bad\xff\xc3", "\"bad\\ufffd\\ufffd\""},
    };
    for (const Case& c : cases) {
        std::string s;
        json::writeString(s, c.in);
        EXPECT_EQ(s, c.out);
    }
}

TEST(JsonWriter, ObjectsComeOutInByteOrderAtEveryLevel) {
    // Byte order puts "Z" before "a", and "é" last because its first UTF-8 byte is 0xC3.
    EXPECT_EQ(roundTrip(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"B":null},"é":true,"Z":false})"),
              R"({"Z":false,"a":{"B":null,"z":[{"x":2,"y":1}]},"b":1,"é":true})");
    // With duplicate names the last one wins and replaces the earlier value whole: "b" ends as
    // {"d":2}, not as a merge of both objects.
    EXPECT_EQ(roundTrip(R"({"a":1,"a":2,"b":{"c":1},"b":{"d":2}})"), R"({"a":2,"b":{"d":2}})");
    EXPECT_EQ(roundTrip(" [ 1 , 2.50 , -0.0, 1E2, \"x\" ] "), R"([1,2.5,-0,100,"x"])");
}

TEST(JsonWriter, IndentedFormUsesOneSpacePerLevel) {
    auto v = json::parse(R"({"b":[1,{}],"a":{"c":"x"},"e":[]})");
    ASSERT_TRUE(v);
    // Empty containers stay closed on one line, with no break or indent inside them.
    EXPECT_EQ(json::toJsonIndented(*v), "{\n \"a\": {\n  \"c\": \"x\"\n },\n \"b\": [\n  1,\n  {}\n ],\n \"e\": []\n}");
}

TEST(JsonWriter, StreamingWriterKeepsTheGivenOrder) {
    std::string out;
    json::Writer w(out);
    // The raw text counts as one element of the open array, hence the doubled brackets in the
    // result. Unlike toJson, the streaming writer does not sort, so callers who need byte order
    // must give the keys in that order.
    w.beginObject().key("rev").integer(7).key("changes").beginArray().raw(R"([{"p":["a"],"v":1}])").endArray();
    w.key("s").string("<").endObject();
    EXPECT_EQ(out, R"({"rev":7,"changes":[[{"p":["a"],"v":1}]],"s":"\u003c"})");
    std::string ind;
    json::Writer wi(ind, 1);
    wi.beginObject().key("enabled").boolean(true).key("cloud").beginObject().key("type").string("").endObject().endObject();
    EXPECT_EQ(ind, "{\n \"enabled\": true,\n \"cloud\": {\n  \"type\": \"\"\n }\n}");
}

TEST(JsonReader, RejectsMalformedInputAndTrailingText) {
    // Among the less obvious refusals are an unknown escape, a number with a leading zero, and a
    // raw 0xFF byte in a string: the reader rejects invalid UTF-8, while the writer replaces it.
    for (const char* bad : {"", "{", "[1,]", "{\"a\":}", "nul", "[1] x", "\"\\x\"", "{\"a\" 1}", "01", "\"\xff\""}) {
        EXPECT_FALSE(json::parse(bad)) << bad;
    }
}

TEST(JsonReader, NestingDeeperThanTheLimitIsAnErrorNotACrash) {
    auto nest = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto ok = json::parse(nest(json::maxDepth));
    ASSERT_TRUE(ok);
    // Each level adds one opening and one closing bracket, so the size shows that no level was
    // lost.
    EXPECT_EQ(json::toJson(*ok).size(), 2 * json::maxDepth);
    EXPECT_FALSE(json::parse(nest(json::maxDepth + 1)));
    // A million unclosed brackets would be malformed at any depth; the point is that the reader
    // gives up with an error instead of exhausting the stack.
    EXPECT_FALSE(json::parse(std::string(1000000, '[')));
}

TEST(JsonValue, ShortAndLongStringsAndCopies) {
    // The two texts are 14 and 15 bytes long, one on each side of the limit up to which a value
    // holds its string inside itself.
    json::Value a("exactly14bytes");
    json::Value b("fifteen bytes!!");
    EXPECT_EQ(a.asString(), "exactly14bytes");
    EXPECT_EQ(b.asString(), "fifteen bytes!!");
    json::Value o = json::Value::object({{"k", b}, {"a", json::Value::array()}});
    // The copy must be deep: pushing into the nested array of c and replacing its "k" may not show
    // in o.
    json::Value c = o;
    c.get("a")->push(1);
    c.set("k", "x");
    EXPECT_EQ(json::toJson(o), R"({"a":[],"k":"fifteen bytes!!"})");
    EXPECT_EQ(json::toJson(c), R"({"a":[1],"k":"x"})");
    EXPECT_NE(o, c);
    json::Value moved = std::move(c);
    // Reading c after the move is intended, as a moved-from value is required to be null. The
    // second erase below returns false because the member is already gone.
    EXPECT_TRUE(c.isNull());
    EXPECT_EQ(moved.asObject().size(), 2u);
    EXPECT_TRUE(moved.asObject().erase("k"));
    EXPECT_FALSE(moved.asObject().erase("k"));
}

}  // namespace

namespace {
TEST(JsonWriter, PlainNumbersNeverUseAnExponent) {
    struct Case { double in; const char* out; };
    const Case cases[] = {{12, "12"}, {1.5, "1.5"}, {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
                          {-1.25e-9, "-0.00000000125"}, {123456789012345680000.0, "123456789012345680000"},
                          {0, "0"}, {-0.0, "0"}};
    for (const Case& c : cases) {
        std::string s;
        json::plainNumber(s, c.in);
        EXPECT_EQ(s, c.out) << c.in;
    }
    // The digits are the shortest ones padded with zeros, not the exact binary value of 1e300,
    // which would end in other digits.
    std::string big;
    json::plainNumber(big, 1e300);
    EXPECT_EQ(big, "1" + std::string(300, '0'));
}
}  // namespace

namespace {
TEST(JsonReader, IntegersBeyondSixtyFourBitsReadAsDoubles) {
    // The writer spells such doubles out in plain digits below 1e21; they must read back.
    for (double d : {1e20, -9223372036854775808.0 * 2, 18446744073709551616.0, 123456789012345680000.0}) {
        std::string text = "{\"n\":";
        json::writeNumber(text, d);
        text += ",\"s\":\"12345678901234567890123\"}";
        auto v = json::parse(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(v->get("n")->asNumber(), d) << text;
        EXPECT_EQ(v->get("s")->asString(), "12345678901234567890123");
        EXPECT_EQ(json::toJson(*v), text);
    }
    // An empty result means that nothing needed widening. Digits inside strings do not count, even
    // after an escaped quote, and neither do short integers or numbers that already have an
    // exponent.
    EXPECT_EQ(json::widenBigIntegers(R"(["99999999999999999999","x\"1",-123,1e400])"), "");
    // Only the long integer gains ".0", which makes it read as a double; 1.5 is left as it was.
    EXPECT_EQ(json::widenBigIntegers("[-12345678901234567890,1.5]"), "[-12345678901234567890.0,1.5]");
    EXPECT_FALSE(json::parse("[1e400]"));
}
}  // namespace

namespace {

// The writer's forms spelled out the slow way, one byte and one digit at a
// time, as the oracle of the fast writer.
std::string refString(std::string_view s) {
    // The cast matters because char may be signed: without it bytes from 0x80 up would turn
    // negative and fail the range tests.
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    // Returns the length of the well-formed UTF-8 sequence starting at i, or 0 if it is broken or
    // cut off by the end of the text. Lead bytes 0xC0 and 0xC1 could only start overlong forms, so
    // the two-byte range begins at 0xC2.
    auto seqLen = [&](size_t i) -> size_t {
        unsigned c = b(i);
        size_t n = s.size();
        if (c < 0x80) return 1;
        if (c >= 0xC2 && c <= 0xDF) return i + 1 < n && (b(i + 1) & 0xC0) == 0x80 ? 2 : 0;
        if (c >= 0xE0 && c <= 0xEF) {
            if (i + 2 >= n || (b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
            // After 0xE0 a second byte below 0xA0 would be overlong, and after 0xED one from 0xA0
            // up would encode a surrogate.
            if ((c == 0xE0 && b(i + 1) < 0xA0) || (c == 0xED && b(i + 1) >= 0xA0)) return 0;
            return 3;
        }
        if (c >= 0xF0 && c <= 0xF4) {
            if (i + 3 >= n) return 0;
            for (size_t k = 1; k <= 3; ++k)
                if ((b(i + k) & 0xC0) != 0x80) return 0;
            // After 0xF0 a second byte below 0x90 is overlong; after 0xF4 one from 0x90 up lies
            // beyond U+10FFFF.
            if ((c == 0xF0 && b(i + 1) < 0x90) || (c == 0xF4 && b(i + 1) >= 0x90)) return 0;
            return 4;
        }
        return 0;
    };
    std::string out = "\"";
    char buf[8];
    for (size_t i = 0; i < s.size();) {
        unsigned char c = b(i);
        if (c >= 0x80) {
            size_t len = seqLen(i);
            if (len == 0) { out += "\\ufffd"; ++i; continue; }
            if (len == 3 && c == 0xE2 && b(i + 1) == 0x80 && (b(i + 2) == 0xA8 || b(i + 2) == 0xA9)) {
                out += b(i + 2) == 0xA8 ? "\\u2028" : "\\u2029";
            } else {
                out.append(s.substr(i, len));
            }
            i += len;
            continue;
        }
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
        ++i;
    }
    return out + "\"";
}

// Takes the shortest digits and the exponent from std::to_chars, then places the decimal point by
// hand. Non-finite values become null, as JSON has no form for them.
std::string refNumber(double d) {
    if (!std::isfinite(d)) return "null";
    if (d == 0) return std::signbit(d) ? "-0" : "0";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string t(buf, r.ptr);
    size_t e = t.find('e');
    // Parsing the exponent as an integer drops the zero padding of to_chars: "1e-07" gives -7,
    // written back as "e-7".
    int exp = std::atoi(t.c_str() + e + 1);
    std::string mant = t.substr(0, e);
    bool neg = mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    double a = std::fabs(d);
    if (a < 1e-6 || a >= 1e21) {
        std::string out = neg ? "-" : "";
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exp < 0 ? "e-" : "e+";
        return out + std::to_string(std::abs(exp));
    }
    std::string out = neg ? "-" : "";
    // Here point is the number of digits before the decimal point. 1234.5678 has digits 12345678
    // and exponent 3, so point is 4 and the text splits after "1234". For 1e-6 it is -5, giving
    // "0." with five zeros and then "1"; for 1e20 it is 21, so twenty zeros follow the "1".
    int point = exp + 1;
    if (point <= 0) out += "0." + std::string(size_t(-point), '0') + digits;
    else if (size_t(point) >= digits.size()) out += digits + std::string(size_t(point) - digits.size(), '0');
    else out += digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    return out;
}

TEST(JsonWriter, NumbersMatchTheShortestDigitsOnRandomValues) {
    // The fixed seed repeats the same generator output on each run, so a failure can be
    // reproduced.
    std::mt19937_64 rng(17);
    std::vector<double> cases = {0.1, 0.2, 0.3, 12.3, 12.35, 19.99, 0.05, 0.0001, 0.00015, 999999999.9999,
                                 999999999.99999, 1e9 + 0.5, -0.5, -13.75, 4.35, 1.005, 2.675, 1e-6, 9.5e-7,
                                 123456.7891, 8.1, 0.7, 1.1, 1e15 + 0.5, 4503599627370495.5};
    for (int i = 0; i < 200000; ++i) {
        switch (i % 4) {
        case 0: {  // bits at random: every magnitude
            uint64_t bits = rng();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            cases.push_back(d);
            break;
        }
        case 1:  // a few decimals, as marks and amounts have
            // The cast to int64_t comes before the subtraction; in unsigned arithmetic the
            // negative values would wrap to huge ones.
            cases.push_back(double(int64_t(rng() % 2000000000) - 1000000000) / std::pow(10.0, double(rng() % 6)));
            break;
        case 2:  // a neighbour of such a number
            cases.push_back(std::nextafter(double(int64_t(rng() % 200000)) / 100.0, (rng() & 1) ? 1e300 : -1e300));
            break;
        default: cases.push_back(std::ldexp(double(rng() % (1ull << 53)), int(rng() % 120) - 100)); break;
        }
    }
    size_t wrong = 0;
    for (double d : cases) {
        std::string got = num(d);
        // Counts each mismatch but prints just the first nine, so a broken writer does not flood
        // the log; the final check on wrong still fails.
        if (got != refNumber(d) && ++wrong < 10) ADD_FAILURE() << got << " vs " << refNumber(d);
        if (std::isfinite(d)) {
            std::string plain;
            json::plainNumber(plain, d);
            std::string want = refNumber(d);
            // plainNumber can be compared only where the reference has no exponent. Zero is left
            // out because plainNumber writes -0 as "0" while refNumber keeps the sign.
            if (want.find('e') == std::string::npos && d != 0) {
                EXPECT_EQ(plain, want);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(JsonWriter, StringsMatchTheByteByByteFormOnRandomText) {
    std::mt19937_64 rng(1717);
    // Pieces that exercise every path: plain runs, escapes, accents, the line
    // separators, four-byte characters, broken and overlong sequences.
    const std::vector<std::string> pieces = {"a", "Bamako ", "0123456789abcdef", "\"", "\\", "<", ">", "&", "\n",
                                             "\t", std::string(1, '\0'), "\x1f", "\x7f", "é", "è", "—", "☺", "😀",
                                             "\xe2\x80\xa8", "\xe2\x80\xa9", "\xff", "\xc3", "\xe2\x80", "\xf0\x9f\x98",
                                             "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\x80"};
    for (int i = 0; i < 30000; ++i) {
        std::string s;
        size_t parts = rng() % 12;
        // Broken pieces can join into valid text, such as "\xc3" followed by "\x80", so validity
        // has to be judged on the joined string. Zero parts also covers the empty string.
        for (size_t k = 0; k < parts; ++k) s += pieces[rng() % pieces.size()];
        std::string got;
        json::writeString(got, s);
        ASSERT_EQ(got, refString(s)) << i;
        // The same text as a value (held inside it up to 14 bytes) and as a member name.
        json::Value v = json::Value::object({{s, json::Value(s)}});
        ASSERT_EQ(json::toJson(v), "{" + refString(s) + ":" + refString(s) + "}") << i;
    }
    // Long texts go out in slices: a multi-byte sequence straddling a slice
    // boundary, broken sequences at the end, a prefix already in the output.
    for (size_t at : {65533u, 65534u, 65535u, 65536u, 65537u, 131071u}) {
        for (const std::string tail : {"é", "😀", "\xe2\x80\xa8", "\xf0\x9f", "\"<"}) {
            std::string s(at, 'x');
            s += tail;
            s += std::string(70000, 'y');
            s += tail;
            std::string got = "prefix";
            json::writeString(got, s);
            ASSERT_EQ(got, "prefix" + refString(s)) << at << " " << tail.size();
        }
    }
}

TEST(JsonWriter, DeepAndWideValuesEncodeLikeTheirText) {
    // Deep nesting of objects and arrays mixed, long names, long strings.
    std::string text;
    // Even levels open an object with a single member and odd ones an array, so sorting names
    // cannot reorder anything. The depth of 5000 must stay within json::maxDepth, or the parse
    // below fails.
    for (int i = 0; i < 5000; ++i) text += i % 2 ? "[" : "{\"clé numéro " + std::to_string(i) + " <longue>\":";
    text += "\"" + std::string(100000, 'z') + "\\u2028\"";
    for (int i = 4999; i >= 0; --i) text += i % 2 ? "]" : "}";
    auto v = json::parse(text);
    ASSERT_TRUE(v);
    std::string want;
    std::string_view rest = text;
    // The expected text: the same with the name's "<" ">" and the separator escaped.
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '<') want += "\\u003c";
        else if (rest[i] == '>') want += "\\u003e";
        else want += rest[i];
    }
    EXPECT_EQ(json::toJson(*v), want);
}

}  // namespace
