// The member readers: lenient ones for stored files and answers, strict ones
// for request bodies.
#include <gtest/gtest.h>

#include "json/member.h"
#include "json/reader.h"

namespace {

// A text that does not parse records a non-fatal failure and gives a default Value, so the calling
// test runs on and reports its own mismatches as well.
json::Value doc(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
}

TEST(JsonMember, LenientReadersGiveTheDefaultForAnotherType) {
    // Fractions are cut towards zero: 12.9 gives 12 and -3.7 gives -3. The numbers of size 1e300
    // do not fit int64_t and come back as 9.2e18 or -9.2e18, just inside its range.
    json::Value o = doc(R"({"s":"abc","n":12.9,"neg":-3.7,"big":1e300,"small":-1e300,"b":true,"z":null,"f":2.5})");
    struct Case { const char* key; std::string text; int64_t num; } cases[] = {
        {"s", "abc", 0},     {"n", "", 12},   {"neg", "", -3}, {"big", "", int64_t(9.2e18)},
        {"small", "", int64_t(-9.2e18)},     {"b", "", 0},    {"z", "", 0}, {"nope", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::textOf(o, c.key), c.text) << c.key;
        EXPECT_EQ(json::intOf(o, c.key), c.num) << c.key;
    }
    EXPECT_EQ(json::textOf(doc("[\"s\"]"), "s"), "");  // not an object
    EXPECT_EQ(json::intOf(nullptr), 0);
}

TEST(JsonMember, TakersChangeOnlyForTheRightType) {
    // 2.5 has a fraction and 1e19 lies above the int64_t maximum of about 9.22e18, so takeWhole
    // must leave its target alone for both.
    json::Value o = doc(R"({"s":"x","b":false,"w":42,"f":2.5,"huge":1e19,"n":7})");
    struct Case { const char* key; bool text, flag, whole; } cases[] = {
        {"s", true, false, false}, {"b", false, true, false}, {"w", false, false, true},
        {"f", false, false, false}, {"huge", false, false, false}, {"absent", false, false, false},
    };
    for (const auto& c : cases) {
        std::string t = "keep";
        // The starting values differ from what the document holds, so that a taken value shows as
        // a change; "b" is false for that reason.
        bool b = true;
        int64_t w = -1;
        json::takeText(o, c.key, t);
        json::takeBool(o, c.key, b);
        json::takeWhole(o, c.key, w);
        EXPECT_EQ(t != "keep", c.text) << c.key;
        EXPECT_EQ(b != true, c.flag) << c.key;
        EXPECT_EQ(w != -1, c.whole) << c.key;
    }
    int64_t w = 0;
    json::takeWhole(o, "w", w);
    EXPECT_EQ(w, 42);
}

TEST(JsonMember, StrictReadersRefuseAnotherType) {
    json::Value o = doc(R"({"s":"x","z":null,"n":3,"f":0.5,"e":""})");
    // null and an absent key are accepted by both readers, but leave present false. Empty text
    // counts as present.
    struct Case { const char* key; bool textOk, textPresent, wholeOk; } cases[] = {
        {"s", true, true, false}, {"z", true, false, true}, {"n", false, false, true},
        {"f", false, false, false}, {"e", true, true, false}, {"absent", true, false, true},
    };
    for (const auto& c : cases) {
        std::string t = "keep";
        bool present = false;
        int64_t w = -1;
        EXPECT_EQ(json::readText(o, c.key, t, &present), c.textOk) << c.key;
        EXPECT_EQ(present, c.textPresent) << c.key;
        EXPECT_EQ(json::readWhole(o, c.key, w), c.wholeOk) << c.key;
    }
    int64_t n = 0;
    ASSERT_TRUE(json::readWhole(o, "n", n));
    EXPECT_EQ(n, 3);
}

}  // namespace
