#include <gtest/gtest.h>

#include <string>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

std::string num(double d) {
    std::string s;
    json::writeNumber(s, d);
    return s;
}

std::string roundTrip(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return "<error>";
    return json::toJson(*v);
}

TEST(JsonWriter, NumbersUseTheShortestFormThatReadsBack) {
    struct Case { double in; const char* out; };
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
    EXPECT_EQ(roundTrip(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"B":null},"é":true,"Z":false})"),
              R"({"Z":false,"a":{"B":null,"z":[{"x":2,"y":1}]},"b":1,"é":true})");
    EXPECT_EQ(roundTrip(R"({"a":1,"a":2,"b":{"c":1},"b":{"d":2}})"), R"({"a":2,"b":{"d":2}})");
    EXPECT_EQ(roundTrip(" [ 1 , 2.50 , -0.0, 1E2, \"x\" ] "), R"([1,2.5,-0,100,"x"])");
}

TEST(JsonWriter, IndentedFormUsesOneSpacePerLevel) {
    auto v = json::parse(R"({"b":[1,{}],"a":{"c":"x"},"e":[]})");
    ASSERT_TRUE(v);
    EXPECT_EQ(json::toJsonIndented(*v), "{\n \"a\": {\n  \"c\": \"x\"\n },\n \"b\": [\n  1,\n  {}\n ],\n \"e\": []\n}");
}

TEST(JsonWriter, StreamingWriterKeepsTheGivenOrder) {
    std::string out;
    json::Writer w(out);
    w.beginObject().key("rev").integer(7).key("changes").beginArray().raw(R"([{"p":["a"],"v":1}])").endArray();
    w.key("s").string("<").endObject();
    EXPECT_EQ(out, R"({"rev":7,"changes":[[{"p":["a"],"v":1}]],"s":"\u003c"})");
    std::string ind;
    json::Writer wi(ind, 1);
    wi.beginObject().key("enabled").boolean(true).key("cloud").beginObject().key("type").string("").endObject().endObject();
    EXPECT_EQ(ind, "{\n \"enabled\": true,\n \"cloud\": {\n  \"type\": \"\"\n }\n}");
}

TEST(JsonReader, RejectsMalformedInputAndTrailingText) {
    for (const char* bad : {"", "{", "[1,]", "{\"a\":}", "nul", "[1] x", "\"\\x\"", "{\"a\" 1}", "01", "\"\xff\""}) {
        EXPECT_FALSE(json::parse(bad)) << bad;
    }
}

TEST(JsonReader, NestingDeeperThanTheLimitIsAnErrorNotACrash) {
    auto nest = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto ok = json::parse(nest(json::maxDepth));
    ASSERT_TRUE(ok);
    EXPECT_EQ(json::toJson(*ok).size(), 2 * json::maxDepth);
    EXPECT_FALSE(json::parse(nest(json::maxDepth + 1)));
    EXPECT_FALSE(json::parse(std::string(1000000, '[')));
}

TEST(JsonValue, ShortAndLongStringsAndCopies) {
    json::Value a("exactly14bytes");
    json::Value b("fifteen bytes!!");
    EXPECT_EQ(a.asString(), "exactly14bytes");
    EXPECT_EQ(b.asString(), "fifteen bytes!!");
    json::Value o = json::Value::object({{"k", b}, {"a", json::Value::array()}});
    json::Value c = o;
    c.get("a")->push(1);
    c.set("k", "x");
    EXPECT_EQ(json::toJson(o), R"({"a":[],"k":"fifteen bytes!!"})");
    EXPECT_EQ(json::toJson(c), R"({"a":[1],"k":"x"})");
    EXPECT_NE(o, c);
    json::Value moved = std::move(c);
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
    EXPECT_EQ(json::widenBigIntegers(R"(["99999999999999999999","x\"1",-123,1e400])"), "");
    EXPECT_EQ(json::widenBigIntegers("[-12345678901234567890,1.5]"), "[-12345678901234567890.0,1.5]");
    EXPECT_FALSE(json::parse("[1e400]"));
}
}  // namespace
