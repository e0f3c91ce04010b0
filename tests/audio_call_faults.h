#pragma once
// What an audio call must never do, counted together: heap calls (allocation_counter.h) and system calls
// (system_call_watch.h). The system calls are seen only on the thread of a SystemCallWatch.
#include <ostream>

#include "allocation_counter.h"
#include "system_call_watch.h"

namespace tolv::testing {

struct AudioCallFaults {
    HeapCalls heap;
    SystemCalls system;

    bool none() const { return heap.none() && system.none(); }
    AudioCallFaults& operator+=(const AudioCallFaults& other) {
        heap += other.heap;
        system += other.system;
        return *this;
    }
    friend bool operator==(const AudioCallFaults& a, const AudioCallFaults& b) {
        return a.heap == b.heap && a.system == b.system;
    }
    friend std::ostream& operator<<(std::ostream& os, const AudioCallFaults& faults) {
        return os << faults.heap << "; " << faults.system;
    }
};

// Neither: what the audio calls are held to.
inline const AudioCallFaults kNoAudioCallFaults{};

// Runs `call` and returns its heap calls and system calls.
inline constexpr auto countAudioCallFaults = [](auto&& call) {
    AudioCallFaults made;
    made.system = systemCallsDuring([&] { made.heap = heapCallsDuring(call); });
    return made;
};

}  // namespace tolv::testing
