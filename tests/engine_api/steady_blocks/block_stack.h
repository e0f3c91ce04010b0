#pragma once
// How much of the audio thread's stack the audio calls write, the bounds the README gives a host ("Page faults:
// lock the memory or warm up"), and the measure that takes the deepest of a block's calls.
#include <algorithm>
#include <cstddef>

#include "stack_depth.h"

namespace tavonuma::testing {

// The most stack an audio call writes below the host's call. Every call of the plain engine keeps to the first,
// and so does the logging engine's but in a block in which glog fails to open a log file (and says so on the
// standard error): the second. Measured on x86-64: 5.8 KiB in the plain engine's deepest blocks (the first of the
// process to call a library function, which the dynamic linker binds on the stack), 3.5 KiB in any other; 14.3 KiB
// in a block of the logging engine in which glog fails to open its file (16.1 KiB on aarch64).
inline constexpr size_t kPlainEngineStackBytes = 8 * 1024;
inline constexpr size_t kLoggingEngineStackBytes = 20 * 1024;

// The deepest of the calls measured; adds up with += as measuredBlock (scene_parts.h) sums its calls.
struct DeepestCall {
    size_t bytes = 0;
    DeepestCall& operator+=(const DeepestCall& other) {
        bytes = std::max(bytes, other.bytes);
        return *this;
    }
};

// The stack one audio call writes, looked for four times as deep as the logging engine's bound.
inline constexpr auto stackOfCall = [](auto&& call) {
    return DeepestCall{tolv::testing::stackBytesUsedBy(call, 4 * kLoggingEngineStackBytes)};
};

}  // namespace tavonuma::testing
