// The server's threads: started joinable or detached, with a stack that
// holds the deepest value the reader accepts.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "json/reader.h"
#include "json/writer.h"
#include "platform/thread.h"

namespace {

// What the server does with a document, read, written and freed, walks it
// without recursion; a copy and a comparison recurse, and the stack holds
// them too for the deepest value the reader accepts (not under
// AddressSanitizer, whose frames are several times larger).
TEST(Thread, DeepestValueOnAServerThread) {
    const size_t depth = json::maxDepth - 2;  // {"doc": …} and the document itself
    const std::string text = std::string(depth, '[') + "1" + std::string(depth, ']');
#if defined(__SANITIZE_ADDRESS__)
    const bool recursive = false;
#else
    const bool recursive = true;
#endif
    bool written = false, same = !recursive;
    pthread_t t;
    ASSERT_TRUE(platform::startThread(
        [&] {
            auto v = json::parse(text);
            if (!v) return;
            written = json::toJson(*v) == text;
            if (recursive) {
                json::Value copy = *v;
                same = copy == *v;
            }
        },
        &t));
    pthread_join(t, nullptr);
    EXPECT_TRUE(written);
    EXPECT_TRUE(same);
}

TEST(Thread, DetachedThreadRunsItsWork) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    ASSERT_TRUE(platform::startThread([&] {
        std::lock_guard<std::mutex> lk(mu);
        done = true;
        cv.notify_one();
    }));
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return done; });
    EXPECT_TRUE(done);
}

}  // namespace
