#pragma once
// A small 4-lane float vector layer with one backend per instruction set:
//   tolv::simd::Scalar  plain C++, always available,
//   tolv::simd::Sse     SSE2 on x86-64,
//   tolv::simd::Neon    NEON on aarch64.
// tolv::simd::Native is the backend selected at compile time; defining TOLV_SIMD_FORCE_SCALAR selects Scalar.
//
// Every backend offers the same static operations on its register type `V`, so kernels are written once as
// templates over the backend and every backend can be tested against the others. All operations are exact IEEE
// single-precision lane operations (no fused multiply-add), so the backends agree bit for bit.
#include <cstddef>
#include <cstdint>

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
    static V set1(float x) { return {{x, x, x, x}}; }
    static V set(float a, float b, float c, float d) { return {{a, b, c, d}}; }
    static V zero() { return set1(0.0f); }
    static float lane(V a, int i) { return a.l[i]; }

    static V add(V a, V b) { return {{a.l[0] + b.l[0], a.l[1] + b.l[1], a.l[2] + b.l[2], a.l[3] + b.l[3]}}; }
    static V sub(V a, V b) { return {{a.l[0] - b.l[0], a.l[1] - b.l[1], a.l[2] - b.l[2], a.l[3] - b.l[3]}}; }
    static V mul(V a, V b) { return {{a.l[0] * b.l[0], a.l[1] * b.l[1], a.l[2] * b.l[2], a.l[3] * b.l[3]}}; }
    static V neg(V a) { return {{-a.l[0], -a.l[1], -a.l[2], -a.l[3]}}; }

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
