#pragma once
// A small 4-lane float vector layer with one backend per instruction set:
//   tolv::simd::Scalar  plain C++, always available,
//   tolv::simd::Sse     SSE2 on x86-64,
//   tolv::simd::Neon    NEON on aarch64.
// tolv::simd::Native is the backend selected at compile time; defining TOLV_SIMD_FORCE_SCALAR selects Scalar.
//
// Every backend offers the same static operations on its register type `V`, so kernels are written once as
// templates over the backend and every backend can be tested against the others. All operations are exact IEEE
// single-precision lane operations (no fused multiply-add; division and square root correctly rounded), so the
// backends agree bit for bit.
//
// storeStream writes an aligned vector past the caches where the instruction set can (a block that is written once
// and read back only after much other memory has passed); streamFence orders such writes before the ones that
// follow, and must end every run of them.
//
// Comparisons return a mask in a `V`: every bit of a lane set where the comparison holds, clear elsewhere (a NaN
// compares false). min and max return the second operand when either is NaN, as SSE does.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TOLV_SIMD_HAS_SSE 1
#endif
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#define TOLV_SIMD_HAS_NEON 1
#endif

namespace tolv::simd {

inline constexpr std::size_t kLanes = 4;
inline constexpr std::size_t kAlignment = 16;

inline bool isAligned16(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & (kAlignment - 1)) == 0;
}

struct Scalar {
    struct V {
        float l[4];
    };
    using Real = float;
    static constexpr const char* kName = "scalar";

    static V load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static V loadAligned(const float* p) { return load(p); }
    static void store(float* p, V a) {
        for (int i = 0; i < 4; ++i) p[i] = a.l[i];
    }
    static void storeAligned(float* p, V a) { store(p, a); }
    static void storeStream(float* p, V a) { store(p, a); }
    static void streamFence() {}
    static V set1(float x) { return {{x, x, x, x}}; }
    static V set(float a, float b, float c, float d) { return {{a, b, c, d}}; }
    static V zero() { return set1(0.0f); }
    static float lane(V a, int i) { return a.l[i]; }

    static V add(V a, V b) { return {{a.l[0] + b.l[0], a.l[1] + b.l[1], a.l[2] + b.l[2], a.l[3] + b.l[3]}}; }
    static V sub(V a, V b) { return {{a.l[0] - b.l[0], a.l[1] - b.l[1], a.l[2] - b.l[2], a.l[3] - b.l[3]}}; }
    static V mul(V a, V b) { return {{a.l[0] * b.l[0], a.l[1] * b.l[1], a.l[2] * b.l[2], a.l[3] * b.l[3]}}; }
    static V neg(V a) { return {{-a.l[0], -a.l[1], -a.l[2], -a.l[3]}}; }
    static V div(V a, V b) { return {{a.l[0] / b.l[0], a.l[1] / b.l[1], a.l[2] / b.l[2], a.l[3] / b.l[3]}}; }
    static V sqrt(V a) { return {{std::sqrt(a.l[0]), std::sqrt(a.l[1]), std::sqrt(a.l[2]), std::sqrt(a.l[3])}}; }
    static V abs(V a) { return {{std::fabs(a.l[0]), std::fabs(a.l[1]), std::fabs(a.l[2]), std::fabs(a.l[3])}}; }
    static V min(V a, V b) { return lanewise(a, b, [](float x, float y) { return x < y ? x : y; }); }
    static V max(V a, V b) { return lanewise(a, b, [](float x, float y) { return x > y ? x : y; }); }
    // floor of every lane (whole numbers, infinities, NaN and signed zeros pass through).
    static V floor(V a) { return {{std::floor(a.l[0]), std::floor(a.l[1]), std::floor(a.l[2]), std::floor(a.l[3])}}; }

    static V lessThan(V a, V b) { return mask(a, b, [](float x, float y) { return x < y; }); }
    static V lessEqual(V a, V b) { return mask(a, b, [](float x, float y) { return x <= y; }); }
    static V greaterThan(V a, V b) { return lessThan(b, a); }
    static V equal(V a, V b) { return mask(a, b, [](float x, float y) { return x == y; }); }
    static V maskAnd(V a, V b) { return bits(a, b, [](uint32_t x, uint32_t y) { return x & y; }); }
    static V maskOr(V a, V b) { return bits(a, b, [](uint32_t x, uint32_t y) { return x | y; }); }
    static V maskAndNot(V a, V b) { return bits(a, b, [](uint32_t x, uint32_t y) { return x & ~y; }); }
    // Lanes of a where the mask is set, of b elsewhere.
    static V select(V mask, V a, V b) {
        V out;
        for (int i = 0; i < 4; ++i) out.l[i] = bitsOf(mask.l[i]) != 0 ? a.l[i] : b.l[i];
        return out;
    }
    // Bit i set when lane i of the mask is set.
    static int maskBits(V mask) {
        int out = 0;
        for (int i = 0; i < 4; ++i) out |= (bitsOf(mask.l[i]) >> 31) << i;
        return out;
    }

    // Eight interleaved floats p[0..7] -> even lanes {p0,p2,p4,p6} and odd lanes {p1,p3,p5,p7}.
    static void loadDeinterleave2(const float* p, V& even, V& odd) {
        even = {{p[0], p[2], p[4], p[6]}};
        odd = {{p[1], p[3], p[5], p[7]}};
    }
    // Inverse of loadDeinterleave2: writes {a0,b0,a1,b1,a2,b2,a3,b3}.
    static void storeInterleave2(float* p, V a, V b) {
        for (int i = 0; i < 4; ++i) {
            p[2 * i] = a.l[i];
            p[2 * i + 1] = b.l[i];
        }
    }
    // {a0,b0,a1,b1} and {a2,b2,a3,b3}.
    static void zip(V a, V b, V& lo, V& hi) {
        lo = {{a.l[0], b.l[0], a.l[1], b.l[1]}};
        hi = {{a.l[2], b.l[2], a.l[3], b.l[3]}};
    }
    // {a0,a2,b0,b2} and {a1,a3,b1,b3}.
    static void unzip(V a, V b, V& even, V& odd) {
        even = {{a.l[0], a.l[2], b.l[0], b.l[2]}};
        odd = {{a.l[1], a.l[3], b.l[1], b.l[3]}};
    }
    // {a3,a2,a1,a0}.
    static V reverse(V a) { return {{a.l[3], a.l[2], a.l[1], a.l[0]}}; }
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

private:
    static uint32_t bitsOf(float x) {
        uint32_t u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    }
    static float floatOf(uint32_t u) {
        float x;
        std::memcpy(&x, &u, sizeof x);
        return x;
    }
    template <class F>
    static V lanewise(V a, V b, F f) {
        return {{f(a.l[0], b.l[0]), f(a.l[1], b.l[1]), f(a.l[2], b.l[2]), f(a.l[3], b.l[3])}};
    }
    template <class F>
    static V mask(V a, V b, F f) {
        V out;
        for (int i = 0; i < 4; ++i) out.l[i] = floatOf(f(a.l[i], b.l[i]) ? 0xFFFFFFFFu : 0u);
        return out;
    }
    template <class F>
    static V bits(V a, V b, F f) {
        V out;
        for (int i = 0; i < 4; ++i) out.l[i] = floatOf(f(bitsOf(a.l[i]), bitsOf(b.l[i])));
        return out;
    }
};

#if TOLV_SIMD_HAS_SSE
struct Sse {
    using V = __m128;
    using Real = float;
    static constexpr const char* kName = "sse2";

    static V load(const float* p) { return _mm_loadu_ps(p); }
    static V loadAligned(const float* p) { return _mm_load_ps(p); }
    static void store(float* p, V a) { _mm_storeu_ps(p, a); }
    static void storeAligned(float* p, V a) { _mm_store_ps(p, a); }
    static void storeStream(float* p, V a) { _mm_stream_ps(p, a); }
    static void streamFence() { _mm_sfence(); }
    static V set1(float x) { return _mm_set1_ps(x); }
    static V set(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
    static V zero() { return _mm_setzero_ps(); }
    static float lane(V a, int i) {
        alignas(16) float t[4];
        _mm_store_ps(t, a);
        return t[i];
    }

    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V neg(V a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
    static V div(V a, V b) { return _mm_div_ps(a, b); }
    static V sqrt(V a) { return _mm_sqrt_ps(a); }
    static V abs(V a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static V min(V a, V b) { return _mm_min_ps(a, b); }
    static V max(V a, V b) { return _mm_max_ps(a, b); }
    static V floor(V a) {
        // Lanes with 0 < |a| < 2^23 go through a truncating integer conversion, less one where that rounded up;
        // the others are whole already (or zero, infinite, NaN) and pass through with their sign.
        const V magnitude = abs(a);
        const V small = _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f)),
                                   _mm_cmpgt_ps(magnitude, _mm_setzero_ps()));
        V t = _mm_cvtepi32_ps(_mm_cvttps_epi32(a));
        t = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, a), _mm_set1_ps(1.0f)));
        return select(small, t, a);
    }

    static V lessThan(V a, V b) { return _mm_cmplt_ps(a, b); }
    static V lessEqual(V a, V b) { return _mm_cmple_ps(a, b); }
    static V greaterThan(V a, V b) { return _mm_cmpgt_ps(a, b); }
    static V equal(V a, V b) { return _mm_cmpeq_ps(a, b); }
    static V maskAnd(V a, V b) { return _mm_and_ps(a, b); }
    static V maskOr(V a, V b) { return _mm_or_ps(a, b); }
    static V maskAndNot(V a, V b) { return _mm_andnot_ps(b, a); }
    static V select(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
    static int maskBits(V mask) { return _mm_movemask_ps(mask); }

    static void loadDeinterleave2(const float* p, V& even, V& odd) {
        V a = _mm_loadu_ps(p);
        V b = _mm_loadu_ps(p + 4);
        unzip(a, b, even, odd);
    }
    static void storeInterleave2(float* p, V a, V b) {
        V lo, hi;
        zip(a, b, lo, hi);
        _mm_storeu_ps(p, lo);
        _mm_storeu_ps(p + 4, hi);
    }
    static void zip(V a, V b, V& lo, V& hi) {
        lo = _mm_unpacklo_ps(a, b);
        hi = _mm_unpackhi_ps(a, b);
    }
    static void unzip(V a, V b, V& even, V& odd) {
        even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static V reverse(V a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }
    static void transpose4(V& r0, V& r1, V& r2, V& r3) { _MM_TRANSPOSE4_PS(r0, r1, r2, r3); }
};
#endif

#if TOLV_SIMD_HAS_NEON
struct Neon {
    using V = float32x4_t;
    using Real = float;
    static constexpr const char* kName = "neon";

    static V load(const float* p) { return vld1q_f32(p); }
    static V loadAligned(const float* p) { return vld1q_f32(p); }
    static void store(float* p, V a) { vst1q_f32(p, a); }
    static void storeAligned(float* p, V a) { vst1q_f32(p, a); }
    static void storeStream(float* p, V a) { vst1q_f32(p, a); }
    static void streamFence() {}
    static V set1(float x) { return vdupq_n_f32(x); }
    static V set(float a, float b, float c, float d) {
        const float t[4] = {a, b, c, d};
        return vld1q_f32(t);
    }
    static V zero() { return vdupq_n_f32(0.0f); }
    static float lane(V a, int i) {
        float t[4];
        vst1q_f32(t, a);
        return t[i];
    }

    static V add(V a, V b) { return vaddq_f32(a, b); }
    static V sub(V a, V b) { return vsubq_f32(a, b); }
    static V mul(V a, V b) { return vmulq_f32(a, b); }
    static V neg(V a) { return vnegq_f32(a); }
    static V div(V a, V b) { return vdivq_f32(a, b); }
    static V sqrt(V a) { return vsqrtq_f32(a); }
    static V abs(V a) { return vabsq_f32(a); }
    // The comparison picks the lane (not vminq/vmaxq, which propagate NaN) so that all backends agree.
    static V min(V a, V b) { return vbslq_f32(vcltq_f32(a, b), a, b); }
    static V max(V a, V b) { return vbslq_f32(vcgtq_f32(a, b), a, b); }
    static V floor(V a) { return vrndmq_f32(a); }

    static V lessThan(V a, V b) { return vreinterpretq_f32_u32(vcltq_f32(a, b)); }
    static V lessEqual(V a, V b) { return vreinterpretq_f32_u32(vcleq_f32(a, b)); }
    static V greaterThan(V a, V b) { return vreinterpretq_f32_u32(vcgtq_f32(a, b)); }
    static V equal(V a, V b) { return vreinterpretq_f32_u32(vceqq_f32(a, b)); }
    static V maskAnd(V a, V b) {
        return vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(a), vreinterpretq_u32_f32(b)));
    }
    static V maskOr(V a, V b) {
        return vreinterpretq_f32_u32(vorrq_u32(vreinterpretq_u32_f32(a), vreinterpretq_u32_f32(b)));
    }
    static V maskAndNot(V a, V b) {
        return vreinterpretq_f32_u32(vbicq_u32(vreinterpretq_u32_f32(a), vreinterpretq_u32_f32(b)));
    }
    static V select(V mask, V a, V b) { return vbslq_f32(vreinterpretq_u32_f32(mask), a, b); }
    static int maskBits(V mask) {
        const uint32x4_t m = vshrq_n_u32(vreinterpretq_u32_f32(mask), 31);
        return static_cast<int>(vgetq_lane_u32(m, 0) | (vgetq_lane_u32(m, 1) << 1) | (vgetq_lane_u32(m, 2) << 2) |
                                (vgetq_lane_u32(m, 3) << 3));
    }

    static void loadDeinterleave2(const float* p, V& even, V& odd) {
        float32x4x2_t t = vld2q_f32(p);
        even = t.val[0];
        odd = t.val[1];
    }
    static void storeInterleave2(float* p, V a, V b) {
        float32x4x2_t t;
        t.val[0] = a;
        t.val[1] = b;
        vst2q_f32(p, t);
    }
    static void zip(V a, V b, V& lo, V& hi) {
        lo = vzip1q_f32(a, b);
        hi = vzip2q_f32(a, b);
    }
    static void unzip(V a, V b, V& even, V& odd) {
        even = vuzp1q_f32(a, b);
        odd = vuzp2q_f32(a, b);
    }
    static V reverse(V a) {
        const float32x4_t r = vrev64q_f32(a);  // {a1,a0,a3,a2}
        return vextq_f32(r, r, 2);
    }
    static void transpose4(V& r0, V& r1, V& r2, V& r3) {
        float32x4_t t0 = vtrn1q_f32(r0, r1);
        float32x4_t t1 = vtrn2q_f32(r0, r1);
        float32x4_t t2 = vtrn1q_f32(r2, r3);
        float32x4_t t3 = vtrn2q_f32(r2, r3);
        r0 = vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(t0), vreinterpretq_f64_f32(t2)));
        r1 = vreinterpretq_f32_f64(vtrn1q_f64(vreinterpretq_f64_f32(t1), vreinterpretq_f64_f32(t3)));
        r2 = vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(t0), vreinterpretq_f64_f32(t2)));
        r3 = vreinterpretq_f32_f64(vtrn2q_f64(vreinterpretq_f64_f32(t1), vreinterpretq_f64_f32(t3)));
    }
};
#endif

#if defined(TOLV_SIMD_FORCE_SCALAR) && TOLV_SIMD_FORCE_SCALAR
using Native = Scalar;
#elif TOLV_SIMD_HAS_SSE
using Native = Sse;
#elif TOLV_SIMD_HAS_NEON
using Native = Neon;
#else
using Native = Scalar;
#endif

}  // namespace tolv::simd
