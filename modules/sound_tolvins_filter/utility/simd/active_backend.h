#pragma once
// The name of the vector code this build runs on this processor: the 4-lane layer's backend ("scalar", "sse2",
// "neon"), followed by "+avx" where the 256-bit kernels beside it are chosen. For logs and tests.
#include <string>

#include "utility/simd/avx_available.h"
#include "utility/simd/float4.h"

namespace tolv::simd {

inline std::string activeBackend() { return std::string(Native::kName) + (avxAvailable() ? "+avx" : ""); }

}  // namespace tolv::simd
