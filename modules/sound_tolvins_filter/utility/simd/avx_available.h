#pragma once
// Whether this processor runs 256-bit vector instructions: the kernels built for them beside the 4-lane layer are
// chosen by this, asked once. The check itself is plain code that runs on every processor. A build that forces the
// scalar backend (TOLV_SIMD_FORCE_SCALAR) runs no vector instruction anywhere, so it answers no there.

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
