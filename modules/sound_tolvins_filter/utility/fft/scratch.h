#pragma once
// Scratch space for a transform called without a work buffer: taken from the stack up to a bound, so that a
// large transform cannot overflow the stack; above the bound it comes from the heap for the duration of the call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace tolv::util::fft::kernel {

inline constexpr std::size_t kStackScratchLimit = 64 * 1024;

#if defined(_MSC_VER)
#define TOLV_STACK_ALLOC(bytes) _alloca(bytes)
#else
#define TOLV_STACK_ALLOC(bytes) __builtin_alloca(bytes)
#endif

template <class T>
inline T* alignUp64(void* raw) {
    return reinterpret_cast<T*>((reinterpret_cast<std::uintptr_t>(raw) + 63) & ~static_cast<std::uintptr_t>(63));
}

// Runs f(work) with `work`, or with a 64-byte-aligned scratch area of `count` values when `work` is null.
// Returns false (without calling f) only when the heap cannot supply a large scratch area.
template <class T, class F>
bool withScratch(std::size_t count, T* work, F&& f) {
    if (work != nullptr) {
        f(work);
        return true;
    }
    const std::size_t bytes = count * sizeof(T);
    if (bytes <= kStackScratchLimit) {
        f(alignUp64<T>(TOLV_STACK_ALLOC(bytes + 64)));
        return true;
    }
    void* raw = std::malloc(bytes + 64);
    if (raw == nullptr) return false;
    f(alignUp64<T>(raw));
    std::free(raw);
    return true;
}

}  // namespace tolv::util::fft::kernel
