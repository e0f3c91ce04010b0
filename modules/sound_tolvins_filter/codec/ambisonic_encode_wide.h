#pragma once
// The held encode, alone or with its sum, and the ramped encode with its sum, eight values at a time, for processors
// with 256-bit vectors (chosen at run time: the library is built for the 4-lane layer only). The same
// single-precision products and sums as the 4-lane loops, lane for lane, so the bits are the same.
#include <cstddef>

namespace tolv::codec::wide {

// Whether this processor runs the functions below.
bool available();
// y[i] = in[i] * g for i < n. Only where available().
void heldRow(float* y, const float* in, float g, size_t n);
// y[i] = in[i] * g and s[i] = s[i] + y[i] for i < n. Only where available().
void heldRowAndSum(float* y, float* s, const float* in, float g, size_t n);
// The ramped blocks of `channels` channels (8 or 16), each block `n` long, channel c's at y + c * n:
// y[c * n + i] = (last[c] + w_c(i)) x in[i] with w_c(0) = +0 and w_c(i + 1) = w_c(i) + steps[c], the running sum
// kept sample by sample in single precision as the 4-lane loops keep it; and s[c * n + i] = s[c * n + i] +
// y[c * n + i] when `s` is not null. Only where available().
void rampRows(float* y, float* s, const float* in, const float* last, const float* steps, size_t channels, size_t n);
// rampRows with the blocks written past the caches (the caller fences the streamed stores before others read
// them). `y` must be 16-byte aligned and `n` a multiple of four.
void rampRowsStreamed(float* y, float* s, const float* in, const float* last, const float* steps, size_t channels,
                      size_t n);

}  // namespace tolv::codec::wide
