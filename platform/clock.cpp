/*
 * Gives out the wall and the steady time, either from the system or from a moment set by hand.
 * Each clock has a flag and a nanosecond count: a setter stores the count before the flag, and a
 * reader tests the flag before the count, so a reader that sees the flag also sees a moment stored
 * with it. The two clocks are set independently, while reset() releases both.
 */
#include "platform/clock.h"

#include <atomic>

namespace platform::clock {

namespace {

// A set moment, in nanoseconds since the clock's epoch; read by every
// thread, so kept in atomics (set by a test while the server may run).
std::atomic<bool> wallSet{false};
std::atomic<int64_t> wallAt{0};
std::atomic<bool> steadySet{false};
std::atomic<int64_t> steadyAt{0};

}  // namespace

std::chrono::system_clock::time_point wall() {
    if (!wallSet.load(std::memory_order_acquire)) return std::chrono::system_clock::now();
    // A relaxed load is enough, because the acquire load of the flag already orders it after the
    // setter's store.
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::nanoseconds(wallAt.load(std::memory_order_relaxed))));
}

std::chrono::steady_clock::time_point steady() {
    if (!steadySet.load(std::memory_order_acquire)) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(steadyAt.load(std::memory_order_relaxed))));
}

int64_t unixSeconds() {
    // duration_cast cuts toward zero: 1.9 s after the epoch gives 1, and 1.9 s before it gives -1.
    return std::chrono::duration_cast<std::chrono::seconds>(wall().time_since_epoch()).count();
}

void setWall(std::chrono::system_clock::time_point t) {
    wallAt.store(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(),
                 std::memory_order_relaxed);
    wallSet.store(true, std::memory_order_release);
}

void setSteady(std::chrono::steady_clock::time_point t) {
    steadyAt.store(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(),
                   std::memory_order_relaxed);
    steadySet.store(true, std::memory_order_release);
}

void setUnix(int64_t seconds) { setWall(std::chrono::system_clock::time_point(std::chrono::seconds(seconds))); }

void reset() {
    // The old counts stay in place; they are ignored while the flags are false.
    wallSet.store(false, std::memory_order_release);
    steadySet.store(false, std::memory_order_release);
}

}  // namespace platform::clock
