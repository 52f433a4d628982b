#include "platform/memory.h"

#include <malloc.h>

namespace platform {

namespace {

// glibc gives each of the serving threads a heap of its own by default;
// under a hundred busy posts two shared heaps keep the resident size well
// lower for the same processor time.
constexpr int heapCount = 2;

}  // namespace

void tuneAllocator() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, heapCount);
#endif
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace platform
