// Which vector code runs, and that it is the code the build asked for: with the scalar backend forced, the 4-lane
// layer runs its scalar code and the 256-bit kernels beside it are off. (What the compiler vectorises on its own in
// plain loops is not the layer's and is not switched off.)
#include "utility/simd/active_backend.h"

#include <gtest/gtest.h>

#include <iostream>

#include "codec/ambisonic_encode_wide.h"
#include "filters/biquad_lanes_wide.h"

namespace tolv::simd {
namespace {

TEST(ActiveBackend, IsTheBackendTheBuildAskedForAndSaysSo) {
    const std::string ran = activeBackend();
    std::cout << "vector backend that ran: " << ran << "\n";
    ::testing::Test::RecordProperty("vector_backend", ran);
#if defined(TOLV_SIMD_FORCE_SCALAR) && TOLV_SIMD_FORCE_SCALAR
    EXPECT_EQ(ran, "scalar");
    EXPECT_FALSE(filters::wide::available());
    EXPECT_FALSE(codec::wide::available());
#elif defined(__x86_64__)
    const bool avx = __builtin_cpu_supports("avx");
    EXPECT_EQ(ran, avx ? "sse2+avx" : "sse2");
    EXPECT_EQ(filters::wide::available(), avx);
    EXPECT_EQ(codec::wide::available(), avx);
#elif defined(__aarch64__)
    EXPECT_EQ(ran, "neon");
    EXPECT_FALSE(filters::wide::available());
    EXPECT_FALSE(codec::wide::available());
#else
    EXPECT_EQ(ran, "scalar");
#endif
}

}  // namespace
}  // namespace tolv::simd
