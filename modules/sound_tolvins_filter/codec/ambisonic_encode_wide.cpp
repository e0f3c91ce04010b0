#include "codec/ambisonic_encode_wide.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "utility/simd/avx_available.h"
#include "utility/simd/avx_transpose.h"
#define TOLV_ENCODE_WIDE 1
#endif

namespace tolv::codec::wide {

#if TOLV_ENCODE_WIDE

bool available() { return simd::avxAvailable(); }

__attribute__((target("avx"))) void heldRow(float* y, const float* in, float g, size_t n) {
    const __m256 gain = _mm256_set1_ps(g);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(y + i, _mm256_mul_ps(_mm256_loadu_ps(in + i), gain));
    for (; i < n; ++i) y[i] = in[i] * g;
}

__attribute__((target("avx"))) void heldRowAndSum(float* y, float* s, const float* in, float g, size_t n) {
    const __m256 gain = _mm256_set1_ps(g);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(in + i), gain);
        _mm256_storeu_ps(y + i, v);
        _mm256_storeu_ps(s + i, _mm256_add_ps(_mm256_loadu_ps(s + i), v));
    }
    for (; i < n; ++i) {
        const float v = in[i] * g;
        y[i] = v;
        s[i] = s[i] + v;
    }
}

namespace {

// The running gains of `G` groups of eight channels. Each group's running sums are one vector, the channels in the
// lanes, advanced by one step per sample: the same chain of single-precision adds per channel as the 4-lane loops
// run.
template <size_t G>
struct RampLanes {
    __attribute__((target("avx"))) RampLanes(const float* last, const float* steps) : last(last), steps(steps) {
        for (size_t k = 0; k < G; ++k) {
            step[k] = _mm256_loadu_ps(steps + 8 * k);
            w[k] = _mm256_setzero_ps();
        }
    }

    // Group k's gains last[c] + w for its next eight samples, one vector per channel with the samples in the lanes.
    __attribute__((target("avx"))) void next(size_t k, __m256 (&r)[8]) {
        r[0] = w[k];
#pragma GCC unroll 8
        for (size_t j = 1; j < 8; ++j) r[j] = _mm256_add_ps(r[j - 1], step[k]);
        w[k] = _mm256_add_ps(r[7], step[k]);
        // The sums of eight samples, one vector per sample with the channels in the lanes, become one vector per
        // channel with the samples in the lanes.
        simd::transpose8x8(r);
#pragma GCC unroll 8
        for (size_t j = 0; j < 8; ++j) r[j] = _mm256_add_ps(_mm256_broadcast_ss(last + 8 * k + j), r[j]);
    }

    // The gains of samples from .. to - 1 (fewer than eight), one at a time from each lane's running sum:
    // put(c, j, gain) for every channel c and sample j.
    template <class Put>
    __attribute__((target("avx"))) void nextFew(size_t from, size_t to, Put put) {
        for (size_t k = 0; k < G && from < to; ++k) {
            alignas(32) float ws[8];
            _mm256_store_ps(ws, w[k]);
            for (size_t j = from; j < to; ++j) {
                for (size_t l = 0; l < 8; ++l) {
                    const size_t c = 8 * k + l;
                    put(c, j, last[c] + ws[l]);
                    ws[l] += steps[c];
                }
            }
            w[k] = _mm256_load_ps(ws);
        }
    }

    const float* last;
    const float* steps;
    __m256 step[G], w[G];
};

// How the loops add what they write into the sum: not at all, whole, or weighted sample by sample.
enum class Sum { None, Whole, Weighted };

// One value's addition into the sum, with its sample's weight `w` when weighted.
template <Sum S>
inline void addOne(float* s, float v, const float* w) {
    if constexpr (S == Sum::Whole) *s = *s + v;
    if constexpr (S == Sum::Weighted) *s = *s + v * *w;
}

// `G` groups of eight channels written through the caches: eight samples' gains at a time multiply the input and
// are written (and added into the sum).
template <size_t G, Sum S>
__attribute__((target("avx"))) void rampGroups(float* y, float* s, const float* w, const float* in, const float* last,
                                               const float* steps, size_t n) {
    RampLanes<G> ramp(last, steps);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(in + i);
        __m256 weight = _mm256_setzero_ps();
        if constexpr (S == Sum::Weighted) weight = _mm256_loadu_ps(w + i);
#pragma GCC unroll 2
        for (size_t k = 0; k < G; ++k) {
            __m256 r[8];
            ramp.next(k, r);
#pragma GCC unroll 8
            for (size_t j = 0; j < 8; ++j) {
                const size_t at = (8 * k + j) * n + i;
                const __m256 v = _mm256_mul_ps(r[j], x);
                _mm256_storeu_ps(y + at, v);
                if constexpr (S == Sum::Whole) _mm256_storeu_ps(s + at, _mm256_add_ps(_mm256_loadu_ps(s + at), v));
                if constexpr (S == Sum::Weighted)
                    _mm256_storeu_ps(s + at, _mm256_add_ps(_mm256_loadu_ps(s + at), _mm256_mul_ps(v, weight)));
            }
        }
    }
    ramp.nextFew(i, n, [&](size_t c, size_t j, float gain) {
        const float v = gain * in[j];
        y[c * n + j] = v;
        if constexpr (S != Sum::None) addOne<S>(s + c * n + j, v, w + j);
    });
}

// The ramped rows streamed past the caches, in stretches of kRampStretch samples as the 4-lane loops stream them:
// first every channel's gains for the stretch into the scratch, then each channel's row for the stretch, one after
// the other, whole lines at a time. `y`'s rows must be 16-byte aligned and `n` a multiple of four.
template <size_t G, Sum S>
__attribute__((target("avx"))) void rampGroupsStreamed(float* y, float* s, const float* w, const float* in,
                                                       const float* last, const float* steps, size_t n,
                                                       RampScratch& scratch) {
    auto& gains = scratch.gains;
    RampLanes<G> ramp(last, steps);
    for (size_t i0 = 0; i0 < n; i0 += kRampStretch) {
        const size_t m = n - i0 < kRampStretch ? n - i0 : kRampStretch;
        size_t i = 0;
        for (; i + 8 <= m; i += 8) {
#pragma GCC unroll 2
            for (size_t k = 0; k < G; ++k) {
                __m256 r[8];
                ramp.next(k, r);
#pragma GCC unroll 8
                for (size_t j = 0; j < 8; ++j) _mm256_store_ps(gains[8 * k + j] + i, r[j]);
            }
        }
        ramp.nextFew(i, m, [&](size_t c, size_t j, float gain) { gains[c][j] = gain; });
        for (size_t c = 0; c < 8 * G; ++c) {
            float* row = y + c * n + i0;
            float* sumRow = S != Sum::None ? s + c * n + i0 : nullptr;
            for (size_t j = 0; j < m; j += 4) {
                const __m128 v = _mm_mul_ps(_mm_load_ps(gains[c] + j), _mm_loadu_ps(in + i0 + j));
                _mm_stream_ps(row + j, v);
                if constexpr (S == Sum::Whole) _mm_storeu_ps(sumRow + j, _mm_add_ps(_mm_loadu_ps(sumRow + j), v));
                if constexpr (S == Sum::Weighted) {
                    const __m128 weighted = _mm_mul_ps(v, _mm_loadu_ps(w + i0 + j));
                    _mm_storeu_ps(sumRow + j, _mm_add_ps(_mm_loadu_ps(sumRow + j), weighted));
                }
            }
        }
    }
}

// Calls run.template operator()<G, S>() with the group count G (one or two groups of eight channels) and the kind
// of sum S that `channels`, the sum `s` and the weights `w` ask for.
template <class Run>
void dispatch(size_t channels, const float* s, const float* w, Run run) {
    const auto groups = [&]<Sum S>() {
        if (channels == 16) {
            run.template operator()<2, S>();
        } else {
            run.template operator()<1, S>();
        }
    };
    if (s == nullptr) {
        groups.template operator()<Sum::None>();
    } else if (w == nullptr) {
        groups.template operator()<Sum::Whole>();
    } else {
        groups.template operator()<Sum::Weighted>();
    }
}

}  // namespace

void rampRowsStreamed(float* y, float* s, const float* in, const float* last, const float* steps, size_t channels,
                      size_t n, const float* w, RampScratch* scratch) {
    dispatch(channels, s, w,
             [&]<size_t G, Sum S>() { rampGroupsStreamed<G, S>(y, s, w, in, last, steps, n, *scratch); });
}

void rampRows(float* y, float* s, const float* in, const float* last, const float* steps, size_t channels, size_t n,
              const float* w) {
    dispatch(channels, s, w, [&]<size_t G, Sum S>() { rampGroups<G, S>(y, s, w, in, last, steps, n); });
}

#else

bool available() { return false; }
void heldRow(float* y, const float* in, float g, size_t n) {
    for (size_t i = 0; i < n; ++i) y[i] = in[i] * g;
}
void heldRowAndSum(float* y, float* s, const float* in, float g, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float v = in[i] * g;
        y[i] = v;
        s[i] = s[i] + v;
    }
}
void rampRowsStreamed(float* y, float* s, const float* in, const float* last, const float* steps, size_t channels,
                      size_t n, const float* w, RampScratch* /*scratch*/) {
    rampRows(y, s, in, last, steps, channels, n, w);
}
void rampRows(float* y, float* s, const float* in, const float* last, const float* steps, size_t channels, size_t n,
              const float* weights) {
    for (size_t c = 0; c < channels; ++c) {
        float w = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const float v = (last[c] + w) * in[i];
            y[c * n + i] = v;
            if (s != nullptr) s[c * n + i] = weights != nullptr ? s[c * n + i] + v * weights[i] : s[c * n + i] + v;
            w += steps[c];
        }
    }
}

#endif

}  // namespace tolv::codec::wide
