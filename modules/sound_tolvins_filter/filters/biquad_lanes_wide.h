#pragma once
// Eight biquads side by side in one 256-bit vector, for processors that have them (chosen at run time: the library
// is built for the 4-lane layer only). Each lane does the single-precision arithmetic of the 4-lane run, operation
// for operation, so the bits are the same; eight filters cost about what four cost there.
#include <cstddef>

#include "filters/biquad_lanes.h"

namespace tolv::filters::wide {

// Whether this processor runs runBiquadLanes.
bool available();
// Runs `count` (1 to 8) lanes over `length` samples each. Only where available().
void runBiquadLanes(BiquadLane* lanes, size_t count, size_t length);

}  // namespace tolv::filters::wide
