#pragma once
// The process's heap as the system sees it.

namespace platform {

// Hands the heap's free pages back to the system. The allocator keeps what a
// burst of work freed (a deployment's tables, a replaced dictionary) for later
// use, on every thread's arena, so without this a process stays as large as
// it ever was. Safe from any thread; costs a walk over the free memory.
void releaseFreedMemory();

}  // namespace platform
