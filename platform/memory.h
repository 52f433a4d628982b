// The process's heap over a long run.
#pragma once

namespace platform {

// Sets the allocator up for a server whose requests are served by many
// threads. Called once at start-up, before any thread starts.
void tuneAllocator();

// Hands the free pages of the heap back to the system, so that resident
// memory follows what is in use rather than the peak of each heap.
void releaseFreeMemory();

}  // namespace platform
