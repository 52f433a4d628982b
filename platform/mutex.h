// The mutex and lock types of the server, annotated so that clang's
// -Wthread-safety checks every lock contract at build time: a member marked
// GUARDED_BY(mu) read or written without mu held, a function marked
// REQUIRES(mu) called without it, or EXCLUDES(mu) called with it, is a
// compile error in the clang build (OV_THREAD_SAFETY). With g++ the
// annotations expand to nothing and the types are plain std::mutex and
// std::unique_lock.
#pragma once
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define OV_TSA(x) __attribute__((x))
#else
#define OV_TSA(x)
#endif

#define CAPABILITY(x) OV_TSA(capability(x))
#define SCOPED_CAPABILITY OV_TSA(scoped_lockable)
#define GUARDED_BY(x) OV_TSA(guarded_by(x))
#define PT_GUARDED_BY(x) OV_TSA(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) OV_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) OV_TSA(acquired_after(__VA_ARGS__))
#define REQUIRES(...) OV_TSA(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) OV_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) OV_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) OV_TSA(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) OV_TSA(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) OV_TSA(assert_capability(x))
#define NO_THREAD_SAFETY_ANALYSIS OV_TSA(no_thread_safety_analysis)

namespace platform {

// A std::mutex the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_.lock(); }
    void unlock() RELEASE() { m_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }

private:
    friend class UniqueLock;
    std::mutex m_;
};

// Holds a mutex for the rest of the scope.
class SCOPED_CAPABILITY Lock {
public:
    explicit Lock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    ~Lock() RELEASE() { m_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    Mutex& m_;
};

// A lock that can be released and taken again within its scope, or waited on with a condition variable (native()).
class SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Mutex& m) ACQUIRE(m) : l_(m.m_) {}
    // Takes over a mutex the caller already holds (after a successful try_lock).
    UniqueLock(Mutex& m, std::adopt_lock_t) REQUIRES(m) : l_(m.m_, std::adopt_lock) {}
    ~UniqueLock() RELEASE() {}
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() ACQUIRE() { l_.lock(); }
    void unlock() RELEASE() { l_.unlock(); }
    // For std::condition_variable::wait: the mutex is held again when it returns.
    std::unique_lock<std::mutex>& native() { return l_; }

private:
    std::unique_lock<std::mutex> l_;
};

}  // namespace platform
