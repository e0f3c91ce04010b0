#pragma once
// The encoder's block loops as templates over a vector backend, so every backend can be run and compared.
//
// A change of direction ramps each channel's gain across the block with a running float sum: w starts at 0 and
// grows by the channel's step after every sample, and sample i of channel c is (last[c] + w) x in[i]. The sum is
// kept exactly as written (sample by sample, in single precision); only the channels run side by side, four to a
// vector, so the vector paths give the same bits as the plain loop.
#include <cstddef>

#include "utility/simd/float4.h"

namespace tolv::codec::kernels {

// The per-sample gain step of a channel whose gain moves from `last` to `cur` over `n` samples.
inline float rampStep(float last, float cur, size_t n) {
    return n > 1 ? (cur - last) / static_cast<float>(n - 1) : 0.0f;
}

// out[c * n + i] = (last[c] + w_c(i)) * in[i] for c < channels, i < n, where w_c(0) = 0 and
// w_c(i + 1) = w_c(i) + rampStep(last[c], cur[c], n). A channel whose step is zero keeps w at +0, so its block is
// the one gain last[c] + 0 times the input.
template <class B>
void encodeRamp(float* out, const float* in, const float* last, const float* cur, size_t channels, size_t n) {
    using V = typename B::V;
    size_t c = 0;
    // Four channels at a time: the lanes hold the four channels' running sums, advanced one sample per add and
    // turned into four per-channel runs of samples by a transpose.
    for (; c + 4 <= channels; c += 4) {
        const float steps[4] = {rampStep(last[c], cur[c], n), rampStep(last[c + 1], cur[c + 1], n),
                                rampStep(last[c + 2], cur[c + 2], n), rampStep(last[c + 3], cur[c + 3], n)};
        float* y0 = out + c * n;
        float* y1 = y0 + n;
        float* y2 = y1 + n;
        float* y3 = y2 + n;
        if (steps[0] == 0.0f && steps[1] == 0.0f && steps[2] == 0.0f && steps[3] == 0.0f) {
            // No channel moves: one gain per channel for the whole block.
            const V g0 = B::set1(last[c] + 0.0f), g1 = B::set1(last[c + 1] + 0.0f);
            const V g2 = B::set1(last[c + 2] + 0.0f), g3 = B::set1(last[c + 3] + 0.0f);
            size_t i = 0;
            for (; i + 4 <= n; i += 4) {
                const V x = B::load(in + i);
                B::store(y0 + i, B::mul(g0, x));
                B::store(y1 + i, B::mul(g1, x));
                B::store(y2 + i, B::mul(g2, x));
                B::store(y3 + i, B::mul(g3, x));
            }
            for (; i < n; ++i) {
                y0[i] = (last[c] + 0.0f) * in[i];
                y1[i] = (last[c + 1] + 0.0f) * in[i];
                y2[i] = (last[c + 2] + 0.0f) * in[i];
                y3[i] = (last[c + 3] + 0.0f) * in[i];
            }
            continue;
        }
        const V step = B::set(steps[0], steps[1], steps[2], steps[3]);
        const V g0 = B::set1(last[c]), g1 = B::set1(last[c + 1]), g2 = B::set1(last[c + 2]),
                g3 = B::set1(last[c + 3]);
        V w = B::zero();
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            // The sums of samples i .. i + 3, one vector per sample with the channels in the lanes ...
            V r0 = w;
            V r1 = B::add(r0, step);
            V r2 = B::add(r1, step);
            V r3 = B::add(r2, step);
            w = B::add(r3, step);
            // ... become one vector per channel with the samples in the lanes.
            B::transpose4(r0, r1, r2, r3);
            const V x = B::load(in + i);
            B::store(y0 + i, B::mul(B::add(g0, r0), x));
            B::store(y1 + i, B::mul(B::add(g1, r1), x));
            B::store(y2 + i, B::mul(B::add(g2, r2), x));
            B::store(y3 + i, B::mul(B::add(g3, r3), x));
        }
        float ws[4] = {B::lane(w, 0), B::lane(w, 1), B::lane(w, 2), B::lane(w, 3)};
        float* ys[4] = {y0, y1, y2, y3};
        for (; i < n; ++i) {
            for (size_t k = 0; k < 4; ++k) {
                ys[k][i] = (last[c + k] + ws[k]) * in[i];
                ws[k] += steps[k];
            }
        }
    }
    // The channels left over (order 2 has nine), one at a time.
    for (; c < channels; ++c) {
        const float step = rampStep(last[c], cur[c], n);
        float w = 0.0f;
        float* y = out + c * n;
        for (size_t i = 0; i < n; ++i) {
            y[i] = (last[c] + w) * in[i];
            w += step;
        }
    }
}

}  // namespace tolv::codec::kernels
