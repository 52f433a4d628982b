// The server's clock: the wall time (dates, expiries, file names, sign-in
// windows) and the monotonic time (rates per minute, idle times). Every
// reading of the time that a rule depends on goes through here, so that a
// test can set the time instead of waiting for it; the server itself never
// sets it, and until a test does, both follow the system clocks.
#pragma once
#include <chrono>
#include <cstdint>

namespace platform::clock {

std::chrono::system_clock::time_point wall();
std::chrono::steady_clock::time_point steady();
// wall() in whole seconds since 1970-01-01 UTC.
int64_t unixSeconds();

// Tests: the clock stands at the given moment until set again or reset.
void setWall(std::chrono::system_clock::time_point t);
void setSteady(std::chrono::steady_clock::time_point t);
// Unix seconds, for setWall.
void setUnix(int64_t seconds);
// Both clocks follow the system again.
void reset();

}  // namespace platform::clock
