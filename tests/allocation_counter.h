#pragma once
// Counts the heap allocations of the calling thread, to check that the audio path allocates nothing in steady
// blocks. A test program links the counter in (the CMake target zentaro_allocation_counter): it replaces the
// global operator new in all its forms and wraps malloc, calloc and realloc as called from the program's own code
// and the project's libraries, so containers, shared pointers and Eigen's work space are all seen.
#include <cstddef>
#include <utility>

namespace tolv::testing {

// Allocations made by the calling thread so far.
long allocationCount();

// The allocations that `block` makes on the calling thread, and nothing around it.
template <class Block>
long allocationsDuring(Block&& block) {
    const long before = allocationCount();
    std::forward<Block>(block)();
    return allocationCount() - before;
}

// Runs `warmUp` + `counted` blocks: `prepare(k)` sets block k up (new input, parameters: not counted), `process()`
// runs it. Returns the allocations that `process` made in the blocks after the warm-up.
template <class Prepare, class Process>
long allocationsAfterWarmUp(size_t warmUp, size_t counted, Prepare prepare, Process process) {
    long total = 0;
    for (size_t k = 0; k < warmUp + counted; ++k) {
        prepare(k);
        const long made = allocationsDuring(process);
        if (k >= warmUp) total += made;
    }
    return total;
}

}  // namespace tolv::testing
