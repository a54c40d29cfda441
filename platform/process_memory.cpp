/*
 * Trims the heap under glibc; does nothing with other C libraries.
 */
#include "platform/process_memory.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace platform {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace platform
