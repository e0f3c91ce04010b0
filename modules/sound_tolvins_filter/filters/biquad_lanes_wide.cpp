// Everything the standard library and the vector layer bring is included before the wider instruction set is
// switched on: only what this file defines, and the lane kernel instantiated here for a backend local to it, is
// compiled for it.
#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "utility/simd/denormals.h"
#include "utility/simd/float4.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TOLV_BIQUAD_WIDE 1
#pragma GCC push_options
#pragma GCC target("avx")
#endif

#include "filters/biquad_lanes_wide.h"

namespace tolv::filters::wide {

#if TOLV_BIQUAD_WIDE

namespace {

// The operations of the lane kernel on eight lanes; each is the 4-lane layer's instruction, twice as wide.
struct Avx {
    using V = __m256;
    static constexpr size_t kWidth = 8;

    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V a) { _mm256_storeu_ps(p, a); }
    static V set1(float x) { return _mm256_set1_ps(x); }
    static V zero() { return _mm256_setzero_ps(); }
    static float lane(V a, int i) {
        alignas(32) float t[kWidth];
        _mm256_store_ps(t, a);
        return t[i];
    }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V abs(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    // The predicates of cmpltps and cmpeqps.
    static V lessThan(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    static V equal(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static V maskAnd(V a, V b) { return _mm256_and_ps(a, b); }
    static V maskAndNot(V a, V b) { return _mm256_andnot_ps(b, a); }
    static V select(V mask, V a, V b) { return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b)); }

    // Row k of the result is column k of the input: lane j of r[k] becomes lane k of r[j].
    static void transpose(V (&r)[kWidth]) {
        const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const V t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const V t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        const V u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const V u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        const V u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
        const V u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
        r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
        r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
        r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
        r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
        r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
    }
};

}  // namespace

bool available() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

void runBiquadLanes(BiquadLane* lanes, size_t count, size_t length) {
    detail::runLaneGroups<Avx, 1>(lanes, count, length);
}

#else

bool available() { return false; }
void runBiquadLanes(BiquadLane*, size_t, size_t) {}

#endif

}  // namespace tolv::filters::wide

#if TOLV_BIQUAD_WIDE
#pragma GCC pop_options
#endif
