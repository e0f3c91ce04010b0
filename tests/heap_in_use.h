#pragma once
// The bytes the process holds on the heap right now, for tests that check a long run keeps a flat memory. Under the
// sanitizers, whose run-time owns the allocator, its own count (glibc's counters do not see those blocks).
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace tolv::testing {

inline size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

}  // namespace tolv::testing
