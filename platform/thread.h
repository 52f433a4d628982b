// Starting the server's own threads (event loops, request workers,
// background tasks) with one stack size.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <functional>

#include "platform/result.h"

namespace platform {

// The stack of every thread the server starts. The reader, the writer and
// the freeing of JSON values walk nested values without recursion: a
// document nested 9,000 levels deep goes through a sync, api/state, the
// store file and a backup with 32 KiB, and all the rest (TLS, curl, 64 KiB
// read buffers) was measured at 128 KiB, also with AddressSanitizer. A copy
// or a comparison of a value still recurses (about 1 MiB for the deepest
// value the reader accepts): 8 MiB holds that too.
inline constexpr size_t threadStack = size_t(8) << 20;

// Runs fn on a new thread with a stack of `stack` bytes: joinable through
// *joinable, detached when joinable is null. A failure ("thread impossible à
// lancer : " and the system's reason) when the system refuses the thread
// (fn is then not run).
Status startThread(std::function<void()> fn, pthread_t* joinable = nullptr, size_t stack = threadStack);

}  // namespace platform
