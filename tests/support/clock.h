// The server's clock set by a test: at() moves it to a moment, and it
// follows the system clocks again when the test ends.
#pragma once
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace ovtest {

struct TestClock {
    TestClock() = default;
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    ~TestClock() { platform::clock::reset(); }
    void at(int64_t unixSeconds) { platform::clock::setUnix(unixSeconds); }
    void at(std::chrono::system_clock::time_point t) { platform::clock::setWall(t); }
    void at(std::chrono::steady_clock::time_point t) { platform::clock::setSteady(t); }
};

}  // namespace ovtest
