#pragma once
// The encoder's block loops as templates over a vector backend, so every backend can be run and compared.
//
// A change of direction ramps each channel's gain across the block with a running float sum: w starts at 0 and
// grows by the channel's step after every sample, and sample i of channel c is (last[c] + w) x in[i]. The sum is
// kept exactly as written (sample by sample, in single precision); only the channels run side by side, four to a
// vector (eight in the 256-bit loops chosen at run time), so the vector paths give the same bits as the plain loop.
//
// Every loop can also add what it writes into a running sum of encoded blocks laid out as its output, in the same
// pass: whole (sum[k] = sum[k] + out[k]), or weighted sample by sample (sum[c * n + i] = sum[c * n + i] +
// out[c * n + i] x weights[i], a source fading into or out of the mix). The value added is the value written, so
// the sum has the bits of adding the finished block afterwards, without reading the block back.
#include <cstddef>
#include <type_traits>

#include "codec/ambisonic_encode_wide.h"
#include "utility/simd/float4.h"

namespace tolv::codec::kernels {

// The per-sample gain step of a channel whose gain moves from `last` to `cur` over `n` samples.
inline float rampStep(float last, float cur, size_t n) {
    return n > 1 ? (cur - last) / static_cast<float>(n - 1) : 0.0f;
}

namespace detail {

// How a loop adds what it writes into the sum: not at all, whole, or weighted sample by sample.
enum class Sum { None, Whole, Weighted };

// Where value i of a sum (or of the weights) goes; without a sum there is no pointer to offset (offsetting a null
// pointer is undefined).
template <bool Present, class T>
inline T* at(T* p, size_t i) {
    if constexpr (Present) {
        return p + i;
    } else {
        return nullptr;
    }
}
template <Sum S>
inline float* sumAt(float* s, size_t i) {
    return at<S != Sum::None>(s, i);
}
template <Sum S>
inline const float* weightAt(const float* w, size_t i) {
    return at<S == Sum::Weighted>(w, i);
}

// Writes one vector of output, through the caches or past them, and adds it into the sum when there is one (the
// weights of its samples at `w` when weighted).
template <class B, Sum S, bool Streamed>
inline void put(float* y, float* s, const float* w, typename B::V v) {
    if constexpr (Streamed) {
        B::storeStream(y, v);
    } else {
        B::store(y, v);
    }
    if constexpr (S == Sum::Whole) B::store(s, B::add(B::load(s), v));
    if constexpr (S == Sum::Weighted) B::store(s, B::add(B::load(s), B::mul(v, B::load(w))));
}

// One output value, and its addition into the sum when there is one.
template <Sum S>
inline void putOne(float* y, float* s, const float* w, float v) {
    *y = v;
    if constexpr (S == Sum::Whole) *s = *s + v;
    if constexpr (S == Sum::Weighted) *s = *s + v * *w;
}

// The running gains of `G` groups of four channels (channels c0 .. c0 + 4G - 1) ramped together. Each group's
// running sums form one chain of dependent adds through the whole block; the groups' chains are independent, so
// advancing them in the same sample loop keeps them all in flight at once instead of one after the other. Every
// lane still does exactly the single-precision arithmetic of the plain loop, in the same order.
template <class B, size_t G, Sum S>
struct RampGroups {
    using V = typename B::V;

    RampGroups(float* out, float* sum, const float* weights, const float* last, const float* cur, size_t c0, size_t n)
        : last(last), weights(weights), c0(c0) {
        for (size_t k = 0; k < G; ++k) {
            for (size_t j = 0; j < 4; ++j) {
                const size_t c = c0 + 4 * k + j;
                steps[k][j] = rampStep(last[c], cur[c], n);
                g[k][j] = B::set1(last[c]);
                y[k][j] = out + c * n;
                s[k][j] = sumAt<S>(sum, c * n);
            }
            step[k] = B::set(steps[k][0], steps[k][1], steps[k][2], steps[k][3]);
            w[k] = B::zero();
        }
    }

    // Group k's gains last[c] + w for its next four samples, one vector per channel with the samples in the lanes.
    void nextGains(size_t k, V& r0, V& r1, V& r2, V& r3) {
        // The sums of the four samples, one vector per sample with the channels in the lanes ...
        r0 = w[k];
        r1 = B::add(r0, step[k]);
        r2 = B::add(r1, step[k]);
        r3 = B::add(r2, step[k]);
        w[k] = B::add(r3, step[k]);
        // ... become one vector per channel with the samples in the lanes.
        B::transpose4(r0, r1, r2, r3);
        r0 = B::add(g[k][0], r0);
        r1 = B::add(g[k][1], r1);
        r2 = B::add(g[k][2], r2);
        r3 = B::add(g[k][3], r3);
    }

    // Samples from .. n - 1 (fewer than four), one at a time.
    void finish(const float* in, size_t from, size_t n) {
        for (size_t k = 0; k < G; ++k) {
            float ws[4] = {B::lane(w[k], 0), B::lane(w[k], 1), B::lane(w[k], 2), B::lane(w[k], 3)};
            for (size_t j = from; j < n; ++j) {
                for (size_t l = 0; l < 4; ++l) {
                    putOne<S>(y[k][l] + j, sumAt<S>(s[k][l], j), weightAt<S>(weights, j),
                              (last[c0 + 4 * k + l] + ws[l]) * in[j]);
                    ws[l] += steps[k][l];
                }
            }
        }
    }

    const float* last;
    const float* weights;
    size_t c0;
    float steps[G][4];
    V step[G], g[G][4], w[G];
    float* y[G][4];
    float* s[G][4];
};

// The `G` groups' blocks written through the caches, sample group by sample group.
template <class B, size_t G, Sum S>
void encodeRampGroups(float* out, float* sum, const float* weights, const float* in, const float* last,
                      const float* cur, size_t c0, size_t n) {
    using V = typename B::V;
    RampGroups<B, G, S> ramp(out, sum, weights, last, cur, c0, n);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const V x = B::load(in + i);
        const float* w = weightAt<S>(weights, i);
        for (size_t k = 0; k < G; ++k) {
            V r0, r1, r2, r3;
            ramp.nextGains(k, r0, r1, r2, r3);
            put<B, S, false>(ramp.y[k][0] + i, sumAt<S>(ramp.s[k][0], i), w, B::mul(r0, x));
            put<B, S, false>(ramp.y[k][1] + i, sumAt<S>(ramp.s[k][1], i), w, B::mul(r1, x));
            put<B, S, false>(ramp.y[k][2] + i, sumAt<S>(ramp.s[k][2], i), w, B::mul(r2, x));
            put<B, S, false>(ramp.y[k][3] + i, sumAt<S>(ramp.s[k][3], i), w, B::mul(r3, x));
        }
    }
    ramp.finish(in, i, n);
}

// One stretch of a ramped channel row, streamed past the caches, from the gains worked out for it:
// y[i] = gains[i] x in[i], added into the sum when there is one.
template <class B, Sum S>
inline void streamRampedRow(float* y, float* s, const float* w, const float* gains, const float* in, size_t m) {
    for (size_t i = 0; i + 4 <= m; i += 4) {
        put<B, S, true>(y + i, sumAt<S>(s, i), weightAt<S>(w, i), B::mul(B::load(gains + i), B::load(in + i)));
    }
}

// The `G` groups' blocks streamed past the caches. Streamed writes gather in a few write-combining buffers, one per
// line being written; 4G channel blocks (and their sums) written side by side, a vector each per sample group,
// would want far more lines open at once than there are buffers, and the partial lines would go out piecemeal. So
// the block goes in stretches of wide::kRampStretch samples: first every channel's gains for the stretch into the
// scratch, then each channel's row for the stretch, one after the other, whole lines at a time.
template <class B, size_t G, Sum S>
void encodeRampRowsStreamed(float* out, float* sum, const float* weights, const float* in, const float* last,
                            const float* cur, size_t c0, size_t n, wide::RampScratch* scratch) {
    constexpr size_t kStretch = wide::kRampStretch;
    auto& gains = scratch->gains;
    RampGroups<B, G, S> ramp(out, sum, weights, last, cur, c0, n);
    const size_t whole = n / 4 * 4;
    for (size_t i0 = 0; i0 < whole; i0 += kStretch) {
        const size_t m = whole - i0 < kStretch ? whole - i0 : kStretch;
        for (size_t i = 0; i < m; i += 4) {
            for (size_t k = 0; k < G; ++k) {
                typename B::V r0, r1, r2, r3;
                ramp.nextGains(k, r0, r1, r2, r3);
                B::store(gains[4 * k] + i, r0);
                B::store(gains[4 * k + 1] + i, r1);
                B::store(gains[4 * k + 2] + i, r2);
                B::store(gains[4 * k + 3] + i, r3);
            }
        }
        for (size_t k = 0; k < G; ++k) {
            for (size_t j = 0; j < 4; ++j) {
                streamRampedRow<B, S>(ramp.y[k][j] + i0, sumAt<S>(ramp.s[k][j], i0), weightAt<S>(weights, i0),
                                      gains[4 * k + j], in + i0, m);
            }
        }
    }
    ramp.finish(in, whole, n);
}

// Channels c0 .. c0 + 4G - 1 whose gains all hold: one gain per channel for the whole block. The gain is
// last[c] + 0, as the running sum that stays at +0 gives it.
//
// One channel block after the other: each is written as one sequential run, which the memory system takes faster
// than many runs written side by side when the blocks are beyond the nearest caches.
template <class B, size_t G, Sum S, bool Streamed>
void encodeHeldGroups(float* out, float* sum, const float* weights, const float* in, const float* last, size_t c0,
                      size_t n) {
    for (size_t j = c0; j < c0 + 4 * G; ++j) {
        const auto g = B::set1(last[j] + 0.0f);
        float* y = out + j * n;
        float* s = sumAt<S>(sum, j * n);
        if constexpr (!Streamed && std::is_same_v<B, simd::Native> && S != Sum::Weighted) {
            if (wide::available()) {
                if constexpr (S == Sum::Whole) {
                    wide::heldRowAndSum(y, s, in, last[j] + 0.0f, n);
                } else {
                    wide::heldRow(y, in, last[j] + 0.0f, n);
                }
                continue;
            }
        }
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            put<B, S, Streamed>(y + i, sumAt<S>(s, i), weightAt<S>(weights, i), B::mul(g, B::load(in + i)));
            put<B, S, Streamed>(y + i + 4, sumAt<S>(s, i + 4), weightAt<S>(weights, i + 4),
                                B::mul(g, B::load(in + i + 4)));
        }
        for (; i + 4 <= n; i += 4)
            put<B, S, Streamed>(y + i, sumAt<S>(s, i), weightAt<S>(weights, i), B::mul(g, B::load(in + i)));
        for (; i < n; ++i) putOne<S>(y + i, sumAt<S>(s, i), weightAt<S>(weights, i), (last[j] + 0.0f) * in[i]);
    }
}

// Whether the channels c0 .. c0 + 4G - 1, whose gain steps are `steps`, were ramped by the 256-bit loops (eight or
// sixteen channels, on a processor that has them): the same lane arithmetic, eight samples to a vector.
template <class B, size_t G, Sum S, bool Streamed>
bool rampedWide(float* out, float* sum, const float* weights, const float* in, const float* last, const float* steps,
                size_t c0, size_t n, wide::RampScratch* scratch) {
    if constexpr (std::is_same_v<B, simd::Native> && (G == 2 || G == 4)) {
        if (!wide::available()) return false;
        const float* w = weightAt<S>(weights, 0);
        if constexpr (Streamed) {
            wide::rampRowsStreamed(out + c0 * n, sumAt<S>(sum, c0 * n), in, last + c0, steps, 4 * G, n, w, scratch);
        } else {
            wide::rampRows(out + c0 * n, sumAt<S>(sum, c0 * n), in, last + c0, steps, 4 * G, n, w);
        }
        return true;
    } else {
        return false;
    }
}

template <class B, size_t G, Sum S, bool Streamed>
void encodeGroups(float* out, float* sum, const float* weights, const float* in, const float* last, const float* cur,
                  size_t c0, size_t n, wide::RampScratch* scratch) {
    float steps[4 * G];
    bool held = true;
    for (size_t c = 0; c < 4 * G; ++c) {
        steps[c] = rampStep(last[c0 + c], cur[c0 + c], n);
        held = held && steps[c] == 0.0f;
    }
    if (held) {
        encodeHeldGroups<B, G, S, Streamed>(out, sum, weights, in, last, c0, n);
    } else if (!rampedWide<B, G, S, Streamed>(out, sum, weights, in, last, steps, c0, n, scratch)) {
        if constexpr (Streamed) {
            encodeRampRowsStreamed<B, G, S>(out, sum, weights, in, last, cur, c0, n, scratch);
        } else {
            encodeRampGroups<B, G, S>(out, sum, weights, in, last, cur, c0, n);
        }
    }
}

template <class B, Sum S, bool Streamed>
void encodeRampAll(float* out, float* sum, const float* weights, const float* in, const float* last, const float* cur,
                   size_t channels, size_t n, wide::RampScratch* scratch) {
    size_t c = 0;
    // Four channels to a vector, the lanes holding the four channels' running sums, up to four vectors (third
    // order's sixteen channels) at a time. Channel blocks of 4 KiB or more all begin at one offset within a page,
    // so sixteen of them written side by side through the caches would contend for the same few cache sets: such
    // blocks go eight channels at a time. Streamed ramps write one row at a time and take all sixteen.
    if (Streamed || n < 1024) {
        for (; c + 16 <= channels; c += 16)
            encodeGroups<B, 4, S, Streamed>(out, sum, weights, in, last, cur, c, n, scratch);
    } else {
        for (; c + 8 <= channels; c += 8)
            encodeGroups<B, 2, S, Streamed>(out, sum, weights, in, last, cur, c, n, scratch);
    }
    switch ((channels - c) / 4) {
        case 3:
            encodeGroups<B, 3, S, Streamed>(out, sum, weights, in, last, cur, c, n, scratch);
            break;
        case 2:
            encodeGroups<B, 2, S, Streamed>(out, sum, weights, in, last, cur, c, n, scratch);
            break;
        case 1:
            encodeGroups<B, 1, S, Streamed>(out, sum, weights, in, last, cur, c, n, scratch);
            break;
        default: break;
    }
    c += (channels - c) / 4 * 4;
    // The channels left over (order 2 has nine), one at a time.
    for (; c < channels; ++c) {
        const float step = rampStep(last[c], cur[c], n);
        float w = 0.0f;
        float* y = out + c * n;
        float* s = sumAt<S>(sum, c * n);
        for (size_t i = 0; i < n; ++i) {
            putOne<S>(y + i, sumAt<S>(s, i), weightAt<S>(weights, i), (last[c] + w) * in[i]);
            w += step;
        }
    }
    if constexpr (Streamed) B::streamFence();
}

template <class B, Sum S>
void encodeRampInto(float* out, float* sum, const float* weights, const float* in, const float* last,
                    const float* cur, size_t channels, size_t n, bool stream, wide::RampScratch* scratch) {
    // Streamed stores take whole aligned vectors: every channel block begins aligned when the first does and n is
    // a multiple of four. They work out their gains in the caller's scratch: without one the block is written
    // through the caches.
    if (stream && scratch != nullptr && n % 4 == 0 && simd::isAligned16(out)) {
        encodeRampAll<B, S, true>(out, sum, weights, in, last, cur, channels, n, scratch);
    } else {
        encodeRampAll<B, S, false>(out, sum, weights, in, last, cur, channels, n, nullptr);
    }
}

}  // namespace detail

// out[c * n + i] = (last[c] + w_c(i)) * in[i] for c < channels, i < n, where w_c(0) = 0 and
// w_c(i + 1) = w_c(i) + rampStep(last[c], cur[c], n). A channel whose step is zero keeps w at +0, so its block is
// the one gain last[c] + 0 times the input.
//
// `stream` asks for the channel blocks to be written past the caches: for a block whose sources'
// frames together are far beyond the caches, which the mixer reads back only after all of them were written, so
// that writing them through the caches would first read every line in for nothing. The bits are the same. A
// streamed ramp works out its gains a stretch at a time in `scratch`, memory of the caller's that stays near
// (rather than 16 KiB of the calling thread's stack); without one the blocks are written through the caches.
template <class B>
void encodeRamp(float* out, const float* in, const float* last, const float* cur, size_t channels, size_t n,
                bool stream = false, wide::RampScratch* scratch = nullptr) {
    detail::encodeRampInto<B, detail::Sum::None>(out, nullptr, nullptr, in, last, cur, channels, n, stream, scratch);
}

// encodeRamp, and for every value written sum[k] = sum[k] + out[k] (sum laid out as out); or, with `weights`
// (one block's length), sum[c * n + i] = sum[c * n + i] + out[c * n + i] x weights[i].
template <class B>
void encodeRampAndSum(float* out, float* sum, const float* in, const float* last, const float* cur, size_t channels,
                      size_t n, bool stream, const float* weights = nullptr, wide::RampScratch* scratch = nullptr) {
    if (weights != nullptr) {
        detail::encodeRampInto<B, detail::Sum::Weighted>(out, sum, weights, in, last, cur, channels, n, stream,
                                                         scratch);
    } else {
        detail::encodeRampInto<B, detail::Sum::Whole>(out, sum, nullptr, in, last, cur, channels, n, stream, scratch);
    }
}

// out[c * n + i] = in[i] * gains[c] for c < channels, i < n (a direction that holds through the block), and
// sum[k] = sum[k] + out[k] for every value written; `stream` as for encodeRamp.
template <class B>
void encodeHeldAndSum(float* out, float* sum, const float* in, const float* gains, size_t channels, size_t n,
                      bool stream) {
    const auto run = [&](auto streamed) {
        constexpr bool Streamed = decltype(streamed)::value;
        for (size_t c = 0; c < channels; ++c) {
            const auto g = B::set1(gains[c]);
            float* y = out + c * n;
            float* s = sum + c * n;
            if constexpr (!Streamed && std::is_same_v<B, simd::Native>) {
                if (wide::available()) {
                    wide::heldRowAndSum(y, s, in, gains[c], n);
                    continue;
                }
            }
            size_t i = 0;
            for (; i + 4 <= n; i += 4)
                detail::put<B, detail::Sum::Whole, Streamed>(y + i, s + i, nullptr, B::mul(B::load(in + i), g));
            for (; i < n; ++i) detail::putOne<detail::Sum::Whole>(y + i, s + i, nullptr, in[i] * gains[c]);
        }
        if constexpr (Streamed) B::streamFence();
    };
    if (stream && n % 4 == 0 && simd::isAligned16(out)) {
        run(std::true_type{});
    } else {
        run(std::false_type{});
    }
}

}  // namespace tolv::codec::kernels
