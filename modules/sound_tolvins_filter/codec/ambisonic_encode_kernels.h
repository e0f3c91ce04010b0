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

namespace detail {

// `G` groups of four channels (channels c0 .. c0 + 4G - 1) ramped together. Each group's running sums form one
// chain of dependent adds through the whole block; the groups' chains are independent, so running them in the same
// sample loop keeps them all in flight at once instead of one after the other. Every lane still does exactly the
// single-precision arithmetic of the plain loop, in the same order.
template <class B, size_t G>
void encodeRampGroups(float* out, const float* in, const float* last, const float* cur, size_t c0, size_t n) {
    using V = typename B::V;
    float steps[G][4];
    V step[G], g[G][4], w[G];
    float* y[G][4];
    for (size_t k = 0; k < G; ++k) {
        for (size_t j = 0; j < 4; ++j) {
            const size_t c = c0 + 4 * k + j;
            steps[k][j] = rampStep(last[c], cur[c], n);
            g[k][j] = B::set1(last[c]);
            y[k][j] = out + c * n;
        }
        step[k] = B::set(steps[k][0], steps[k][1], steps[k][2], steps[k][3]);
        w[k] = B::zero();
    }
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const V x = B::load(in + i);
        for (size_t k = 0; k < G; ++k) {
            // The sums of samples i .. i + 3, one vector per sample with the channels in the lanes ...
            V r0 = w[k];
            V r1 = B::add(r0, step[k]);
            V r2 = B::add(r1, step[k]);
            V r3 = B::add(r2, step[k]);
            w[k] = B::add(r3, step[k]);
            // ... become one vector per channel with the samples in the lanes.
            B::transpose4(r0, r1, r2, r3);
            B::store(y[k][0] + i, B::mul(B::add(g[k][0], r0), x));
            B::store(y[k][1] + i, B::mul(B::add(g[k][1], r1), x));
            B::store(y[k][2] + i, B::mul(B::add(g[k][2], r2), x));
            B::store(y[k][3] + i, B::mul(B::add(g[k][3], r3), x));
        }
    }
    for (size_t k = 0; k < G; ++k) {
        float ws[4] = {B::lane(w[k], 0), B::lane(w[k], 1), B::lane(w[k], 2), B::lane(w[k], 3)};
        for (size_t j = i; j < n; ++j) {
            for (size_t l = 0; l < 4; ++l) {
                y[k][l][j] = (last[c0 + 4 * k + l] + ws[l]) * in[j];
                ws[l] += steps[k][l];
            }
        }
    }
}

// Channels c0 .. c0 + 4G - 1 whose gains all hold: one gain per channel for the whole block. The gain is
// last[c] + 0, as the running sum that stays at +0 gives it.
template <class B, size_t G>
void encodeHeldGroups(float* out, const float* in, const float* last, size_t c0, size_t n, bool stream) {
    using V = typename B::V;
    V g[4 * G];
    float* y[4 * G];
    for (size_t j = 0; j < 4 * G; ++j) {
        g[j] = B::set1(last[c0 + j] + 0.0f);
        y[j] = out + (c0 + j) * n;
    }
    // One channel block after the other: each is written as one sequential run, which the memory system takes
    // faster than many runs written side by side when the blocks are beyond the nearest caches. Streamed blocks
    // (aligned, whole vectors) go past the caches.
    if (stream && n % 4 == 0 && simd::isAligned16(out + c0 * n)) {
        for (size_t j = 0; j < 4 * G; ++j) {
            for (size_t i = 0; i < n; i += 4) B::storeStream(y[j] + i, B::mul(g[j], B::load(in + i)));
        }
        B::streamFence();
        return;
    }
    for (size_t j = 0; j < 4 * G; ++j) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            B::store(y[j] + i, B::mul(g[j], B::load(in + i)));
            B::store(y[j] + i + 4, B::mul(g[j], B::load(in + i + 4)));
        }
        for (; i + 4 <= n; i += 4) B::store(y[j] + i, B::mul(g[j], B::load(in + i)));
        for (; i < n; ++i) y[j][i] = (last[c0 + j] + 0.0f) * in[i];
    }
}

template <class B, size_t G>
void encodeGroups(float* out, const float* in, const float* last, const float* cur, size_t c0, size_t n, bool stream) {
    bool held = true;
    for (size_t c = c0; c < c0 + 4 * G; ++c) held = held && rampStep(last[c], cur[c], n) == 0.0f;
    if (held) {
        encodeHeldGroups<B, G>(out, in, last, c0, n, stream);
    } else {
        encodeRampGroups<B, G>(out, in, last, cur, c0, n);
    }
}

}  // namespace detail

// out[c * n + i] = (last[c] + w_c(i)) * in[i] for c < channels, i < n, where w_c(0) = 0 and
// w_c(i + 1) = w_c(i) + rampStep(last[c], cur[c], n). A channel whose step is zero keeps w at +0, so its block is
// the one gain last[c] + 0 times the input.
//
// `stream` asks for the channel blocks of held gains to be written past the caches: for a block whose sources'
// frames together are far beyond the caches, which the mixer reads back only after all of them were written, so
// that writing them through the caches would first read every line in for nothing. The bits are the same.
template <class B>
void encodeRamp(float* out, const float* in, const float* last, const float* cur, size_t channels, size_t n,
                bool stream = false) {
    size_t c = 0;
    // Four channels to a vector, the lanes holding the four channels' running sums, up to four vectors (third
    // order's sixteen channels) at a time. Channel blocks of 4 KiB or more all begin at one offset within a page,
    // so sixteen of them written side by side would contend for the same few cache sets: such blocks go eight
    // channels at a time.
    if (n < 1024) {
        for (; c + 16 <= channels; c += 16) detail::encodeGroups<B, 4>(out, in, last, cur, c, n, stream);
    } else {
        for (; c + 8 <= channels; c += 8) detail::encodeGroups<B, 2>(out, in, last, cur, c, n, stream);
    }
    switch ((channels - c) / 4) {
        case 3: detail::encodeGroups<B, 3>(out, in, last, cur, c, n, stream); break;
        case 2: detail::encodeGroups<B, 2>(out, in, last, cur, c, n, stream); break;
        case 1: detail::encodeGroups<B, 1>(out, in, last, cur, c, n, stream); break;
        default: break;
    }
    c += (channels - c) / 4 * 4;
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
