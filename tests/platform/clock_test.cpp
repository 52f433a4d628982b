// The server's clock: a moment set by a test holds for every reading, across
// threads, until reset; then the system clocks again.
#include <gtest/gtest.h>

#include <thread>

#include "access/origin.h"
#include "platform/clock.h"
#include "tests/support/clock.h"

TEST(Clock, ASetMomentHoldsUntilReset) {
    using namespace std::chrono;
    const auto steadyBefore = steady_clock::now();
    {
        ovtest::TestClock clock;
        clock.at(int64_t(1'800'000'123));
        EXPECT_EQ(platform::clock::unixSeconds(), 1'800'000'123);
        EXPECT_EQ(auth::unixNow(), 1'800'000'123) << "the server's Unix time reads the same clock";
        EXPECT_EQ(platform::clock::wall(), system_clock::time_point(seconds(1'800'000'123)));
        // Fractions of a second survive; Unix seconds are the whole ones.
        const auto exact = system_clock::time_point(milliseconds(1'800'000'456'789));
        clock.at(exact);
        EXPECT_EQ(platform::clock::wall(), exact);
        EXPECT_EQ(platform::clock::unixSeconds(), 1'800'000'456);

        const auto fixed = steadyBefore - hours(1);
        clock.at(fixed);
        steady_clock::time_point seen{};
        std::thread([&] { seen = platform::clock::steady(); }).join();
        EXPECT_EQ(seen, fixed) << "another thread reads the same moment";
        EXPECT_EQ(platform::clock::steady(), fixed);
    }
    // Reset when the test's clock goes: the system's time again.
    EXPECT_GE(platform::clock::steady(), steadyBefore);
    EXPECT_GT(platform::clock::unixSeconds(), 1'700'000'000);
}
