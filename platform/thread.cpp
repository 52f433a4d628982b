/*
 * Runs a callable on a new POSIX thread: the callable sits on the heap, and its ownership passes
 * to the thread once pthread_create succeeds.
 */
#include "platform/thread.h"

#include "platform/fs.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace platform {

Status startThread(std::function<void()> fn, pthread_t* joinable, size_t stack) {
    auto job = std::make_unique<std::function<void()>>(std::move(fn));
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return Status::fail("thread impossible à lancer : " + errorText(rc));
    pthread_attr_setstacksize(&attr, stack);
    if (!joinable) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int rc = pthread_create(
        &t, &attr,
        [](void* p) -> void* {
            // Takes over what job.release() gives up, so the callable and its captures are
            // destroyed on the new thread.
            std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
            (*f)();
            return nullptr;
        },
        job.get());
    pthread_attr_destroy(&attr);
    // job still owns the callable here and frees it; *joinable stays unwritten.
    if (rc != 0) return Status::fail("thread impossible à lancer : " + errorText(rc));
    job.release();  // the thread owns it now
    if (joinable) *joinable = t;
    return {};
}

}  // namespace platform
