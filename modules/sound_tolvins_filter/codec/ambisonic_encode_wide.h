#pragma once
// The held encode, alone or with its sum, and the ramped encode with its sum, eight values at a time, for processors
// with 256-bit vectors (chosen at run time: the library is built for the 4-lane layer only). The same
// single-precision products and sums as the 4-lane loops, lane for lane, so the bits are the same.
#include <cstddef>

namespace tolv::codec::wide {

// A streamed ramp goes in stretches of this many samples: first every channel's gains for the stretch, then each
// channel's row for it. Long enough that each row's run is many whole lines, short enough that the gains stay in
// the nearest cache.
inline constexpr size_t kRampStretch = 256;
// The gains of one stretch, for up to sixteen channels: room the caller keeps, so that a streamed ramp needs no
// 16 KiB of the calling thread's stack.
struct RampScratch {
    alignas(32) float gains[16][kRampStretch];
};

// Whether this processor runs the functions below.
bool available();
// y[i] = in[i] * g for i < n. Only where available().
void heldRow(float* y, const float* in, float g, size_t n);
// y[i] = in[i] * g and s[i] = s[i] + y[i] for i < n. Only where available().
void heldRowAndSum(float* y, float* s, const float* in, float g, size_t n);
// The ramped blocks of `channels` channels (8 or 16), each block `n` long, channel c's at y + c * n:
// y[c * n + i] = (last[c] + w_c(i)) x in[i] with w_c(0) = +0 and w_c(i + 1) = w_c(i) + steps[c], the running sum
// kept sample by sample in single precision as the 4-lane loops keep it; and, when `s` is not null,
// s[c * n + i] = s[c * n + i] + y[c * n + i], or with weights `w` (n of them) s[c * n + i] = s[c * n + i] +
// y[c * n + i] x w[i]. Only where available().
void rampRows(float* y, float* s, const float* in, const float* last, const float* steps, size_t channels, size_t n,
              const float* w = nullptr);
// rampRows with the blocks written past the caches (the caller fences the streamed stores before others read
// them), the gains worked out a stretch at a time in `scratch` (not null). `y` must be 16-byte aligned and `n` a
// multiple of four.
void rampRowsStreamed(float* y, float* s, const float* in, const float* last, const float* steps, size_t channels,
                      size_t n, const float* w, RampScratch* scratch);

}  // namespace tolv::codec::wide
