/*
 * Each backend is a struct of static functions over its own V, passed to kernels as a template
 * parameter. SSE2 and NEON hold V as two 128-bit halves, lo for lanes 0 and 1 and hi for lanes 2
 * and 3. Arithmetic acts on each half alone; only reverse, transpose and the interleaving loads
 * and stores mix the halves. Native4d is chosen by the same macros as float4.h,
 * TOLV_SIMD_FORCE_SCALAR included. The layer lacks the float one's division, square root,
 * comparisons, masks, min, max and streaming stores.
 */
#pragma once
// A 4-lane double vector layer beside the float one (float4.h), with the same operation names, so that kernels
// written as templates over a backend run in either precision:
//   tolv::simd::Scalar4d  plain C++, always available,
//   tolv::simd::Sse4d     SSE2 on x86-64 (two 128-bit registers per vector),
//   tolv::simd::Neon4d    NEON on aarch64 (two 128-bit registers per vector).
// tolv::simd::Native4d is the backend selected at compile time. All operations are exact IEEE double lane
// operations without fused multiply-add, so the backends agree bit for bit.
#include "utility/simd/float4.h"

namespace tolv::simd {

// Plain arrays with no alignment needs, so loadAligned and storeAligned simply forward to the
// unaligned forms.
struct Scalar4d {
    struct V {
        double l[4];
    };
    using Real = double;
    static constexpr const char* kName = "scalar4d";

    static V load(const double* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static V loadAligned(const double* p) { return load(p); }
    static void store(double* p, V a) {
        for (int i = 0; i < 4; ++i) p[i] = a.l[i];
    }
    static void storeAligned(double* p, V a) { store(p, a); }
    static V set1(double x) { return {{x, x, x, x}}; }
    static V set(double a, double b, double c, double d) { return {{a, b, c, d}}; }
    static V zero() { return set1(0.0); }
    // i must be 0 to 3; it is unchecked here and in the other backends.
    static double lane(V a, int i) { return a.l[i]; }

    static V add(V a, V b) { return {{a.l[0] + b.l[0], a.l[1] + b.l[1], a.l[2] + b.l[2], a.l[3] + b.l[3]}}; }
    static V sub(V a, V b) { return {{a.l[0] - b.l[0], a.l[1] - b.l[1], a.l[2] - b.l[2], a.l[3] - b.l[3]}}; }
    static V mul(V a, V b) { return {{a.l[0] * b.l[0], a.l[1] * b.l[1], a.l[2] * b.l[2], a.l[3] * b.l[3]}}; }
    static V neg(V a) { return {{-a.l[0], -a.l[1], -a.l[2], -a.l[3]}}; }

    // Eight interleaved doubles p[0..7] -> {p0,p2,p4,p6} and {p1,p3,p5,p7}.
    static void loadDeinterleave2(const double* p, V& even, V& odd) {
        even = {{p[0], p[2], p[4], p[6]}};
        odd = {{p[1], p[3], p[5], p[7]}};
    }
    // Inverse of loadDeinterleave2: writes {a0,b0,a1,b1,a2,b2,a3,b3}.
    static void storeInterleave2(double* p, V a, V b) {
        for (int i = 0; i < 4; ++i) {
            p[2 * i] = a.l[i];
            p[2 * i + 1] = b.l[i];
        }
    }
    // {a3,a2,a1,a0}.
    static V reverse(V a) { return {{a.l[3], a.l[2], a.l[1], a.l[0]}}; }
    // Rows become columns: with r0 = {a0..a3}, r1 = {b0..b3} and so on, r0 ends as {a0, b0, c0,
    // d0}. The temporaries are needed because each output reads every input.
    static void transpose4(V& r0, V& r1, V& r2, V& r3) {
        V t0 = {{r0.l[0], r1.l[0], r2.l[0], r3.l[0]}};
        V t1 = {{r0.l[1], r1.l[1], r2.l[1], r3.l[1]}};
        V t2 = {{r0.l[2], r1.l[2], r2.l[2], r3.l[2]}};
        V t3 = {{r0.l[3], r1.l[3], r2.l[3], r3.l[3]}};
        r0 = t0;
        r1 = t1;
        r2 = t2;
        r3 = t3;
    }
};

#if TOLV_SIMD_HAS_SSE
struct Sse4d {
    struct V {
        __m128d lo, hi;  // lanes {0,1} and {2,3}
    };
    using Real = double;
    static constexpr const char* kName = "sse2_4d";

    static V load(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    // p must be 16-byte aligned, as _mm_load_pd requires.
    static V loadAligned(const double* p) { return {_mm_load_pd(p), _mm_load_pd(p + 2)}; }
    static void store(double* p, V a) {
        _mm_storeu_pd(p, a.lo);
        _mm_storeu_pd(p + 2, a.hi);
    }
    static void storeAligned(double* p, V a) {
        _mm_store_pd(p, a.lo);
        _mm_store_pd(p + 2, a.hi);
    }
    static V set1(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
    static V set(double a, double b, double c, double d) { return {_mm_setr_pd(a, b), _mm_setr_pd(c, d)}; }
    static V zero() { return {_mm_setzero_pd(), _mm_setzero_pd()}; }
    // Reads lane i from an aligned stack copy of both halves.
    static double lane(V a, int i) {
        alignas(16) double t[4];
        storeAligned(t, a);
        return t[i];
    }

    static V add(V a, V b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
    static V sub(V a, V b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
    static V mul(V a, V b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
    static V neg(V a) {
        // -0.0 has only the sign bit set, so the xor flips the sign of every lane, zeros and NaN
        // included, as unary minus does in Scalar4d.
        const __m128d s = _mm_set1_pd(-0.0);
        return {_mm_xor_pd(a.lo, s), _mm_xor_pd(a.hi, s)};
    }

    // With a = {p0, p1} and b = {p2, p3}, unpacklo gives {p0, p2} and unpackhi gives {p1, p3}; c
    // and d do the same for p4 to p7.
    static void loadDeinterleave2(const double* p, V& even, V& odd) {
        const __m128d a = _mm_loadu_pd(p), b = _mm_loadu_pd(p + 2);
        const __m128d c = _mm_loadu_pd(p + 4), d = _mm_loadu_pd(p + 6);
        even = {_mm_unpacklo_pd(a, b), _mm_unpacklo_pd(c, d)};
        odd = {_mm_unpackhi_pd(a, b), _mm_unpackhi_pd(c, d)};
    }
    // unpacklo(a.lo, b.lo) = {a0, b0} and unpackhi = {a1, b1}; the hi halves fill the last four
    // doubles.
    static void storeInterleave2(double* p, V a, V b) {
        _mm_storeu_pd(p, _mm_unpacklo_pd(a.lo, b.lo));
        _mm_storeu_pd(p + 2, _mm_unpackhi_pd(a.lo, b.lo));
        _mm_storeu_pd(p + 4, _mm_unpacklo_pd(a.hi, b.hi));
        _mm_storeu_pd(p + 6, _mm_unpackhi_pd(a.hi, b.hi));
    }
    // Control 1 swaps a half's two lanes, and taking hi first yields {a3, a2, a1, a0}.
    static V reverse(V a) { return {_mm_shuffle_pd(a.hi, a.hi, 1), _mm_shuffle_pd(a.lo, a.lo, 1)}; }
    static void transpose4(V& r0, V& r1, V& r2, V& r3) {
        // t0.lo = {r0[0], r1[0]} and t0.hi = {r2[0], r3[0]}, which is column 0; t2 and t3 take
        // columns 2 and 3 from the hi halves.
        const V t0 = {_mm_unpacklo_pd(r0.lo, r1.lo), _mm_unpacklo_pd(r2.lo, r3.lo)};
        const V t1 = {_mm_unpackhi_pd(r0.lo, r1.lo), _mm_unpackhi_pd(r2.lo, r3.lo)};
        const V t2 = {_mm_unpacklo_pd(r0.hi, r1.hi), _mm_unpacklo_pd(r2.hi, r3.hi)};
        const V t3 = {_mm_unpackhi_pd(r0.hi, r1.hi), _mm_unpackhi_pd(r2.hi, r3.hi)};
        r0 = t0;
        r1 = t1;
        r2 = t2;
        r3 = t3;
    }
};
#endif

#if TOLV_SIMD_HAS_NEON
struct Neon4d {
    struct V {
        float64x2_t lo, hi;  // lanes {0,1} and {2,3}
    };
    using Real = double;
    static constexpr const char* kName = "neon4d";

    static V load(const double* p) { return {vld1q_f64(p), vld1q_f64(p + 2)}; }
    // vld1q_f64 and vst1q_f64 need only double alignment, so the aligned forms are the same calls.
    static V loadAligned(const double* p) { return load(p); }
    static void store(double* p, V a) {
        vst1q_f64(p, a.lo);
        vst1q_f64(p + 2, a.hi);
    }
    static void storeAligned(double* p, V a) { store(p, a); }
    static V set1(double x) { return {vdupq_n_f64(x), vdupq_n_f64(x)}; }
    static V set(double a, double b, double c, double d) {
        const double t[4] = {a, b, c, d};
        return load(t);
    }
    static V zero() { return set1(0.0); }
    static double lane(V a, int i) {
        double t[4];
        store(t, a);
        return t[i];
    }

    static V add(V a, V b) { return {vaddq_f64(a.lo, b.lo), vaddq_f64(a.hi, b.hi)}; }
    static V sub(V a, V b) { return {vsubq_f64(a.lo, b.lo), vsubq_f64(a.hi, b.hi)}; }
    static V mul(V a, V b) { return {vmulq_f64(a.lo, b.lo), vmulq_f64(a.hi, b.hi)}; }
    static V neg(V a) { return {vnegq_f64(a.lo), vnegq_f64(a.hi)}; }

    static void loadDeinterleave2(const double* p, V& even, V& odd) {
        // vld2q_f64 splits four doubles by parity, val[0] = {p0, p2} and val[1] = {p1, p3}; the
        // second load covers p4 to p7.
        const float64x2x2_t a = vld2q_f64(p), b = vld2q_f64(p + 4);
        even = {a.val[0], b.val[0]};
        odd = {a.val[1], b.val[1]};
    }
    // vst2q_f64 interleaves the pair, writing {a0, b0, a1, b1} and then {a2, b2, a3, b3}.
    static void storeInterleave2(double* p, V a, V b) {
        float64x2x2_t t;
        t.val[0] = a.lo;
        t.val[1] = b.lo;
        vst2q_f64(p, t);
        t.val[0] = a.hi;
        t.val[1] = b.hi;
        vst2q_f64(p + 4, t);
    }
    // vextq_f64(x, x, 1) swaps the two lanes, as the shuffle does in Sse4d.
    static V reverse(V a) { return {vextq_f64(a.hi, a.hi, 1), vextq_f64(a.lo, a.lo, 1)}; }
    static void transpose4(V& r0, V& r1, V& r2, V& r3) {
        // vzip1q_f64 pairs the low lanes and vzip2q_f64 the high ones, giving the same columns as
        // the SSE2 version.
        const V t0 = {vzip1q_f64(r0.lo, r1.lo), vzip1q_f64(r2.lo, r3.lo)};
        const V t1 = {vzip2q_f64(r0.lo, r1.lo), vzip2q_f64(r2.lo, r3.lo)};
        const V t2 = {vzip1q_f64(r0.hi, r1.hi), vzip1q_f64(r2.hi, r3.hi)};
        const V t3 = {vzip2q_f64(r0.hi, r1.hi), vzip2q_f64(r2.hi, r3.hi)};
        r0 = t0;
        r1 = t1;
        r2 = t2;
        r3 = t3;
    }
};
#endif

#if defined(TOLV_SIMD_FORCE_SCALAR) && TOLV_SIMD_FORCE_SCALAR
using Native4d = Scalar4d;
#elif TOLV_SIMD_HAS_SSE
using Native4d = Sse4d;
#elif TOLV_SIMD_HAS_NEON
using Native4d = Neon4d;
#else
using Native4d = Scalar4d;
#endif

}  // namespace tolv::simd
