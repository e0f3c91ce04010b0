#pragma once
// How deep a call goes into the calling thread's stack: the stack below the caller is painted with a pattern, the
// call runs, and the deepest word no longer holding the pattern tells how far down it wrote. What a call only
// reserves and never writes (a large array of which it uses the top) leaves the pattern and is not seen: the depth
// is of the stack the call writes, which is the stack whose pages it maps. Code built to probe large frames
// (-fstack-clash-protection) touches their pages without changing them; a check that wants the pages counts them
// too (page_faults.h).
//
// The measure lies a little above the truth: it counts from the measuring function's frame, which sits a few dozen
// bytes above the call's first frame. It could lie below it only where the call's deepest word was written with the
// pattern itself.
//
// Reads and writes below the stack pointer: only on a thread whose stack is the one pthread describes (any thread
// but one switched to a stack of its own), and not under the sanitizers, which keep their own books of that memory.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tolv::testing {

// Why this build cannot measure stack depths, or null where it can: the sanitizers move frames to stacks of their
// own and track the memory below the stack pointer, and their instrumentation makes every frame larger; the
// native build measures.
inline const char* whyStackDepthsAreNotMeasured() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the sanitizers keep frames and the memory below the stack pointer to themselves and enlarge every "
           "frame; the native build measures";
#else
    return nullptr;
#endif
}

namespace stack_depth_detail {

inline constexpr uint64_t kPaint = 0x5ca1ab1e0ddba11ull;
// Left unpainted below the painting function's frame: its own locals, and the reading function's frame after it.
inline constexpr size_t kSpared = 256;

// The lowest address of the calling thread's stack that may be written (above its guard), or 0 when unknown.
inline uintptr_t stackFloor() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    size_t size = 0;
    size_t guard = 0;
    const bool known =
        pthread_attr_getstack(&attr, &low, &size) == 0 && pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    return known ? reinterpret_cast<uintptr_t>(low) + guard : 0;
}

// Paints from `from` up to a little below its own frame, whatever the caller's frame holds; returns where it
// stopped. A leaf function kept out of line, so that its frame lies just below the caller's.
[[gnu::noinline]] inline uintptr_t paint(uintptr_t from) {
    const uintptr_t to = (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kSpared) & ~uintptr_t{7};
    for (auto* word = reinterpret_cast<volatile uint64_t*>(from); reinterpret_cast<uintptr_t>(word) < to; ++word)
        *word = kPaint;
    return to;
}

[[gnu::noinline]] inline uintptr_t lowestWritten(uintptr_t from, uintptr_t to) {
    auto* word = reinterpret_cast<volatile uint64_t*>(from);
    while (reinterpret_cast<uintptr_t>(word) < to && *word == kPaint) ++word;
    return reinterpret_cast<uintptr_t>(word);
}

}  // namespace stack_depth_detail

// How many bytes of the calling thread's stack `call` wrote below the caller, looking at most `reach` bytes down
// (the thread's stack permitting). A call that reached the bottom of what was painted returns the bytes painted:
// a check that reads "at most N" then fails for any N smaller than `reach`.
template <class Call>
[[gnu::noinline]] size_t stackBytesUsedBy(Call&& call, size_t reach = size_t{1} << 20) {
    namespace d = stack_depth_detail;
    const auto top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t bottom = (top - reach) & ~uintptr_t{7};
    if (const uintptr_t floor = d::stackFloor(); floor != 0 && bottom < floor) bottom = (floor + 7) & ~uintptr_t{7};
    const uintptr_t paintedTop = d::paint(bottom);
    std::forward<Call>(call)();
    // Nothing written below what was spared: the call stayed within it.
    return top - d::lowestWritten(bottom, paintedTop);
}

// Writes `bytes` of the calling thread's stack below the caller, as a host writes its audio thread's stack before
// its stream starts, so that calls made from the caller afterwards find that much of it mapped.
[[gnu::noinline]] inline void writeStack(size_t bytes) {
    auto* stack = static_cast<volatile char*>(__builtin_alloca(bytes));
    for (size_t i = 0; i < bytes; i += 64) stack[i] = 0;
    stack[bytes - 1] = 0;
}

// Runs `work` with the calling thread's stack `bytes` further down than it would start: where the pages' edges fall
// under the calls `work` makes moves with it.
template <class Work>
[[gnu::noinline]] void withStackShiftedBy(size_t bytes, Work&& work) {
    auto* shift = static_cast<volatile char*>(__builtin_alloca(bytes + 1));
    shift[0] = 0;
    std::forward<Work>(work)();
    shift[bytes] = 0;  // keeps the room in use until the work is done
}

}  // namespace tolv::testing
