#include "platform/memory.h"

#include <malloc.h>

#include <cstddef>

// The server binary is linked with jemalloc where it is installed (see the
// top-level CMakeLists.txt): glibc's allocator, which the tests and the
// sanitizer builds use, fragments its heaps under the requests of many
// serving threads, and the resident size kept creeping up over a day of
// busy posts although the memory in use stayed the same. jemalloc reads its
// settings from this symbol: two arenas, freed pages handed back after
// 2 s by its own background thread. glibc ignores it.
extern "C" const char* malloc_conf;
const char* malloc_conf = "narenas:2,dirty_decay_ms:2000,muzzy_decay_ms:0,background_thread:true";

// Present only when jemalloc is linked.
extern "C" int mallctl(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
    __attribute__((weak));

namespace platform {

namespace {

// With glibc: two shared heaps instead of one per serving thread.
constexpr int heapCount = 2;

bool jemalloc() { return mallctl != nullptr; }

}  // namespace

void tuneAllocator() {
#if defined(__GLIBC__)
    if (!jemalloc()) mallopt(M_ARENA_MAX, heapCount);
#endif
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
    // jemalloc returns pages by itself; glibc needs to be asked.
    if (!jemalloc()) malloc_trim(0);
#endif
}

}  // namespace platform
