#pragma once
// Whether this processor runs 256-bit vector instructions: the kernels built for them beside the 4-lane layer are
// chosen by this, asked once. The check itself is plain code that runs on every processor. A build that forces the
// scalar backend (TOLV_SIMD_FORCE_SCALAR) switches these kernels off with the 4-lane layer's vector backends, so it
// answers no there. That build still holds vector instructions where the compiler vectorises plain loops on its
// own: it tests the layer's scalar code, not a processor without vector units.

namespace tolv::simd {

inline bool avxAvailable() {
#if defined(TOLV_SIMD_FORCE_SCALAR) && TOLV_SIMD_FORCE_SCALAR
    return false;
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
#else
    return false;
#endif
}

}  // namespace tolv::simd
