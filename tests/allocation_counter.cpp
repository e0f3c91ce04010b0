#include "allocation_counter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>

namespace {
// Thread-local, so that only the measuring thread's own work is counted. Plain integers: reading them needs no
// allocation, on no thread.
thread_local long tAllocations = 0;
thread_local long tFrees = 0;
thread_local int tWatched = 0;
// Allocations still to succeed before one fails; negative: none fails.
thread_local long tFailAfter = -1;
thread_local bool tFailed = false;
// Allocations of at least tLargeFrom bytes counted in tLarge; SIZE_MAX: none is counted.
thread_local std::size_t tLargeFrom = SIZE_MAX;
thread_local long tLarge = 0;

// Whether the allocation about to be made is the one chosen to fail.
bool failThisAllocation() {
    if (tFailAfter < 0) return false;
    if (tFailAfter-- > 0) return false;
    tFailed = true;
    return true;
}

void noteAllocation(std::size_t bytes) {
    ++tAllocations;
    if (bytes >= tLargeFrom) ++tLarge;
    if (tWatched > 0) tolv::testing::onHeapCallWhileWatched();
}

void noteFree() {
    ++tFrees;
    if (tWatched > 0) tolv::testing::onHeapCallWhileWatched();
}
}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's run-time replaces malloc and operator new itself and tells every call of its allocator to the
// hooks installed here, whoever made it: the program, the C or C++ library.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void mallocHook(const volatile void*, std::size_t size) { noteAllocation(size); }
void freeHook(const volatile void*) { noteFree(); }
[[maybe_unused]] const int kHooksInstalled = __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);

// operator new on the sanitizer's malloc (counted by the hooks), so that a chosen allocation can fail.
void* plainMalloc(std::size_t size) { return failThisAllocation() ? nullptr : std::malloc(size); }
void* plainMemalign(std::size_t alignment, std::size_t size) {
    return failThisAllocation() ? nullptr : std::aligned_alloc(alignment, size);
}
void plainFree(void* p) { std::free(p); }
}  // namespace

#else
// glibc lets a program replace malloc: its own calls (strdup, the time-zone code, stdio's buffers) then reach these
// too. Each forwards to glibc's allocator under its exported internal name.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* p, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void __libc_free(void* p) noexcept;

void* malloc(std::size_t size) noexcept {
    if (failThisAllocation()) return nullptr;
    noteAllocation(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    if (failThisAllocation()) return nullptr;
    std::size_t bytes = SIZE_MAX;
    noteAllocation(__builtin_mul_overflow(count, size, &bytes) ? SIZE_MAX : bytes);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) noexcept {
    // A realloc moves or resizes a block: as a heap call it is both an allocation and a free of the old block.
    if ((p == nullptr || size != 0) && failThisAllocation()) return nullptr;
    if (p == nullptr || size != 0) noteAllocation(size);
    if (p != nullptr) noteFree();
    return __libc_realloc(p, size);
}

void* reallocarray(void* p, std::size_t count, std::size_t size) noexcept {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, count * size);
}

void free(void* p) noexcept {
    if (p == nullptr) return;
    noteFree();
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    if (failThisAllocation()) return nullptr;
    noteAllocation(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(std::size_t size) noexcept { return memalign(4096, size); }
void* pvalloc(std::size_t size) noexcept { return memalign(4096, (size + 4095) / 4096 * 4096); }
}  // extern "C"

namespace {
void* plainMalloc(std::size_t size) { return malloc(size); }
void* plainMemalign(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
void plainFree(void* p) { free(p); }
}  // namespace
#endif

// Every form of operator new and delete, on the functions above: a chosen allocation can fail.
namespace {
void* allocate(std::size_t size) {
    if (void* p = plainMalloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = plainMemalign(a, rounded ? rounded : a)) return p;
    throw std::bad_alloc();
}
}  // namespace

// The replacements pair malloc with free themselves; the compiler cannot see that they are the pair in use.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return plainMalloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return plainMalloc(size ? size : 1); }
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    const auto a = static_cast<std::size_t>(align);
    return plainMemalign(a, size ? (size + a - 1) / a * a : a);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
    return operator new(size, align, tag);
}
void operator delete(void* p) noexcept { plainFree(p); }
void operator delete[](void* p) noexcept { plainFree(p); }
void operator delete(void* p, std::size_t) noexcept { plainFree(p); }
void operator delete[](void* p, std::size_t) noexcept { plainFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { plainFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { plainFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { plainFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { plainFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { plainFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { plainFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { plainFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { plainFree(p); }

namespace tolv::testing {

HeapCalls heapCalls() { return {tAllocations, tFrees}; }

__attribute__((noinline)) void onHeapCallWhileWatched() { asm volatile("" ::: "memory"); }

FailOneAllocation::FailOneAllocation(long after) {
    tFailAfter = after;
    tFailed = false;
}
FailOneAllocation::~FailOneAllocation() { tFailAfter = -1; }
bool FailOneAllocation::failed() const { return tFailed; }

CountAllocationsFrom::CountAllocationsFrom(std::size_t bytes) {
    tLargeFrom = bytes;
    tLarge = 0;
}
CountAllocationsFrom::~CountAllocationsFrom() { tLargeFrom = SIZE_MAX; }
long CountAllocationsFrom::count() const { return tLarge; }

WatchHeapCalls::WatchHeapCalls() { ++tWatched; }
WatchHeapCalls::~WatchHeapCalls() { --tWatched; }

}  // namespace tolv::testing
