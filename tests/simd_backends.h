#pragma once
// The vector backends that this machine can run, for typed tests: the scalar one and the native one.
#include <gtest/gtest.h>

#include "utility/simd/double4.h"
#include "utility/simd/float4.h"

namespace tolv::test {

#if TOLV_SIMD_HAS_SSE && TOLV_SIMD_HAS_NEON
using SimdBackends = ::testing::Types<simd::Scalar, simd::Sse, simd::Neon>;
#elif TOLV_SIMD_HAS_SSE
using SimdBackends = ::testing::Types<simd::Scalar, simd::Sse>;
#elif TOLV_SIMD_HAS_NEON
using SimdBackends = ::testing::Types<simd::Scalar, simd::Neon>;
#else
using SimdBackends = ::testing::Types<simd::Scalar>;
#endif

// The same for the 4-lane double layer.
#if TOLV_SIMD_HAS_SSE
using DoubleBackends = ::testing::Types<simd::Scalar4d, simd::Sse4d>;
#elif TOLV_SIMD_HAS_NEON
using DoubleBackends = ::testing::Types<simd::Scalar4d, simd::Neon4d>;
#else
using DoubleBackends = ::testing::Types<simd::Scalar4d>;
#endif

struct SimdBackendName {
    template <typename B>
    static std::string GetName(int) {
        return B::kName;
    }
};

}  // namespace tolv::test
