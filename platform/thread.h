// Starting the server's own threads (event loops, request workers,
// background tasks) with one stack size.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace platform {

// The stack of every thread the server starts. Nothing recursive runs on
// them: the reader, the writer, the copies and the freeing of JSON values
// walk nested values with stacks of their own. A document nested 9,000
// levels deep goes through a sync, api/state, the store file and a backup
// with 256 KiB (with AddressSanitizer, 512 KiB); 8 MiB leaves a wide margin
// for the libraries (TLS, curl, zlib) and costs only the pages touched.
inline constexpr size_t threadStack = size_t(8) << 20;

// Runs fn on a new thread with a stack of `stack` bytes: joinable through
// *joinable, detached when joinable is null. False when the system refuses
// the thread (fn is then not run).
bool startThread(std::function<void()> fn, pthread_t* joinable = nullptr, size_t stack = threadStack);

}  // namespace platform
