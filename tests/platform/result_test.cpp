// Status and Result<T>: success, failure with its text, the value.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/result.h"

namespace {

// Both returns convert to a Result: a failed Status becomes the failure, a string the value. 8
// gives "4", 3 gives the error text.
platform::Result<std::string> half(int n) {
    if (n % 2) return platform::Status::fail("nombre impair : " + std::to_string(n));
    return std::to_string(n / 2);
}

TEST(Result, StatusSaysWhetherAndWhy) {
    // An empty reason is replaced by a general one, so error() is empty only on success. A prefix
    // is put before a failure's text and leaves a success as it was.
    struct Case { platform::Status st; bool ok; std::string why; } cases[] = {
        {platform::Status(), true, ""},
        {platform::Status::fail("plus de place sur le disque"), false, "plus de place sur le disque"},
        {platform::Status::fail(""), false, "échec"},  // a failure always says so
        {platform::Status::fail("accès refusé").prefixed("enregistrement impossible : "), false,
         "enregistrement impossible : accès refusé"},
        {platform::Status().prefixed("enregistrement impossible : "), true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.st.ok(), c.ok) << c.why;
        EXPECT_EQ(bool(c.st), c.ok) << c.why;
        EXPECT_EQ(c.st.error(), c.why);
    }
}

TEST(Result, ValueOrFailure) {
    struct Case { int n; bool ok; std::string value, why; } cases[] = {
        {8, true, "4", ""}, {0, true, "0", ""}, {3, false, "", "nombre impair : 3"},
    };
    for (const auto& c : cases) {
        auto r = half(c.n);
        EXPECT_EQ(r.ok(), c.ok) << c.n;
        EXPECT_EQ(r.error(), c.why) << c.n;
        EXPECT_EQ(r.status().ok(), c.ok) << c.n;
        EXPECT_EQ(r.value_or("aucun"), c.ok ? c.value : "aucun") << c.n;
        // For 3 the expected value is "", and the failed Result must not equal even that empty
        // text.
        EXPECT_EQ(r == c.value, c.ok) << c.n;  // a failure equals no value
        // The conversion to an optional keeps the value but loses the reason of a failure.
        std::optional<std::string> o = half(c.n);
        EXPECT_EQ(o.has_value(), c.ok) << c.n;
        // Only a success holds a value to dereference.
        if (c.ok) {
            EXPECT_EQ(*r, c.value);
        }
    }
    // A success status where a failure is expected is still a failure.
    platform::Result<int> odd{platform::Status()};
    EXPECT_FALSE(odd.ok());
    EXPECT_EQ(odd.error(), "échec");
}

}  // namespace
