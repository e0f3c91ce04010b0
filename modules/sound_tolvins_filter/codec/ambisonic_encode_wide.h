#pragma once
// The held encode, alone or with its sum, eight values at a time, for processors with 256-bit vectors (chosen at
// run time: the library is built for the 4-lane layer only). The same single-precision products and sums as the
// 4-lane loops, lane for lane, so the bits are the same.
#include <cstddef>

namespace tolv::codec::wide {

// Whether this processor runs heldRow and heldRowAndSum.
bool available();
// y[i] = in[i] * g for i < n. Only where available().
void heldRow(float* y, const float* in, float g, size_t n);
// y[i] = in[i] * g and s[i] = s[i] + y[i] for i < n. Only where available().
void heldRowAndSum(float* y, float* s, const float* in, float g, size_t n);

}  // namespace tolv::codec::wide
