#pragma once
// Counts the heap calls of the calling thread (allocations and frees apart), to check that the audio path neither
// allocates nor frees memory. A test program links the counter in (the CMake target zentaro_allocation_counter):
// it replaces the whole malloc family and every form of operator new and delete, so what the C library, the C++
// library, Eigen and glog allocate or free on the program's behalf is seen as well as its own containers and shared
// pointers. Under the sanitizers, whose run-time owns the allocator, the counter listens to the allocator's own
// hooks instead, which see the same calls.
#include <cstddef>
#include <ostream>
#include <utility>

namespace tolv::testing {

// Heap calls counted on one thread: a realloc of an existing block counts as one allocation and one free.
struct HeapCalls {
    long allocations = 0;
    long frees = 0;

    bool none() const { return allocations == 0 && frees == 0; }
    HeapCalls& operator+=(const HeapCalls& other) {
        allocations += other.allocations;
        frees += other.frees;
        return *this;
    }
    friend HeapCalls operator-(const HeapCalls& a, const HeapCalls& b) {
        return {a.allocations - b.allocations, a.frees - b.frees};
    }
    friend bool operator==(const HeapCalls&, const HeapCalls&) = default;
    friend std::ostream& operator<<(std::ostream& os, const HeapCalls& calls) {
        return os << calls.allocations << " allocations, " << calls.frees << " frees";
    }
};

// No heap call: what the audio calls are held to.
inline constexpr HeapCalls kNoHeapCalls{};

// The calling thread's heap calls so far.
HeapCalls heapCalls();

// Called for every heap call made inside heapCallsDuring: a debugger's breakpoint here shows who made it.
void onHeapCallWhileWatched();

// Marks the calling thread's heap calls as watched while it lives (see onHeapCallWhileWatched).
class WatchHeapCalls {
public:
    WatchHeapCalls();
    ~WatchHeapCalls();
    WatchHeapCalls(const WatchHeapCalls&) = delete;
    WatchHeapCalls& operator=(const WatchHeapCalls&) = delete;
};

// While it lives, the calling thread's allocation after the next `after` ones fails, once: operator new throws
// std::bad_alloc and the malloc family returns null (under the sanitizers, whose run-time owns malloc, only
// operator new fails). For checking what a call leaves behind when it runs out of memory part of the way.
class FailOneAllocation {
public:
    explicit FailOneAllocation(long after);
    ~FailOneAllocation();
    FailOneAllocation(const FailOneAllocation&) = delete;
    FailOneAllocation& operator=(const FailOneAllocation&) = delete;
    // Whether the chosen allocation came (and failed).
    bool failed() const;
};

// While it lives, counts the calling thread's allocations of at least `bytes` bytes (a realloc counts with its new
// size): for telling apart the blocks whose size grows with what a program holds, such as a table's storage, from
// the small ones it makes per object. One at a time on a thread.
class CountAllocationsFrom {
public:
    explicit CountAllocationsFrom(size_t bytes);
    ~CountAllocationsFrom();
    CountAllocationsFrom(const CountAllocationsFrom&) = delete;
    CountAllocationsFrom& operator=(const CountAllocationsFrom&) = delete;
    // The allocations counted so far.
    long count() const;
};

// The heap calls that `block` makes on the calling thread, and nothing around it.
template <class Block>
HeapCalls heapCallsDuring(Block&& block) {
    const HeapCalls before = heapCalls();
    {
        const WatchHeapCalls watch;
        std::forward<Block>(block)();
    }
    return heapCalls() - before;
}

// Runs `warmUp` + `counted` blocks: `prepare(k)` sets block k up (new input, parameters: not counted), `process()`
// runs it. Returns the heap calls that `process` made in the blocks after the warm-up.
template <class Prepare, class Process>
HeapCalls heapCallsAfterWarmUp(size_t warmUp, size_t counted, Prepare prepare, Process process) {
    HeapCalls total;
    for (size_t k = 0; k < warmUp + counted; ++k) {
        prepare(k);
        const HeapCalls made = heapCallsDuring(process);
        if (k >= warmUp) total += made;
    }
    return total;
}

}  // namespace tolv::testing
