// Everything the standard library and the vector layer bring is included before the wider instruction set is
// switched on: only what this file defines, and the lane kernel instantiated here for a backend local to it, is
// compiled for it.
#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "utility/simd/avx_available.h"
#include "utility/simd/avx_transpose.h"
#include "utility/simd/denormals.h"
#include "utility/simd/float4.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TOLV_BIQUAD_WIDE 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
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
    static void transpose(V (&r)[kWidth]) { simd::transpose8x8(r); }
};

}  // namespace

void runBiquadLanes(BiquadLane* lanes, size_t count, size_t length) {
    detail::runLaneGroups<Avx, 1>(lanes, count, length);
}

#else

bool available() { return false; }
void runBiquadLanes(BiquadLane*, size_t, size_t) {}

#endif

}  // namespace tolv::filters::wide

#if TOLV_BIQUAD_WIDE
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// The check is built for the plain instruction set: it runs on every processor.
#if TOLV_BIQUAD_WIDE
bool tolv::filters::wide::available() { return simd::avxAvailable(); }
#endif
