// Subnormal handling of the current thread: the scoped guard flushes while it lives and hands back the exact mode
// it found; flushTiny zeroes values long before they could become subnormal.
#include "utility/simd/denormals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace tolv::simd {
namespace {

// Products whose exact result is subnormal, and a subnormal operand, through volatiles the compiler cannot fold.
float subnormalProduct() {
    volatile float a = 1e-30f, b = 1e-10f;
    return a * b;
}
float subnormalOperandTimesOne() {
    volatile float s = FLT_MIN / 1024.0f, one = 1.0f;
    return s * one;
}

TEST(Denormals, GuardFlushesWhileItLivesAndRestoresTheExactModeAfter) {
    ASSERT_FALSE(denormalsAreFlushed());
    ASSERT_EQ(std::fpclassify(subnormalProduct()), FP_SUBNORMAL);
    // The whole word, status flags raised so far included.
    const uint64_t before = floatModeWord();
    {
        ScopedFlushDenormals guard;
        if (kCanFlushDenormals) {
            EXPECT_TRUE(denormalsAreFlushed());
            EXPECT_EQ(subnormalProduct(), 0.0f);         // result flushed
            EXPECT_EQ(subnormalOperandTimesOne(), 0.0f);  // operand treated as zero
        }
        EXPECT_EQ(FLT_MIN * 2.0f, 2.0f * FLT_MIN);  // normal numbers are untouched
    }
    EXPECT_EQ(floatModeWord(), before);
    EXPECT_FALSE(denormalsAreFlushed());
    EXPECT_EQ(std::fpclassify(subnormalProduct()), FP_SUBNORMAL);
}

TEST(Denormals, NestedGuardsAndAHostThatAlreadyFlushesKeepTheOuterMode) {
    const uint64_t host = floatModeWord();
    {
        ScopedFlushDenormals outer;
        const uint64_t flushing = floatModeWord();
        {
            ScopedFlushDenormals inner;
            EXPECT_EQ(floatModeWord(), flushing);
        }
        // The inner guard found flushing on and leaves it on.
        EXPECT_EQ(floatModeWord(), flushing);
        EXPECT_EQ(denormalsAreFlushed(), kCanFlushDenormals);
    }
    EXPECT_EQ(floatModeWord(), host);
}

TEST(Denormals, HostModeInsideTheGuardIsTheModeTheOutermostGuardFound) {
    const uint64_t host = floatModeWord();
    {
        ScopedHostFloatMode outside;  // no guard: nothing to put back
        EXPECT_EQ(floatModeWord(), host);
    }
    {
        ScopedFlushDenormals outer;
        ScopedFlushDenormals inner;
        const uint64_t flushing = floatModeWord();
        {
            ScopedHostFloatMode hostMode;
            EXPECT_EQ(floatModeWord(), host);
            EXPECT_FALSE(denormalsAreFlushed());
            EXPECT_EQ(std::fpclassify(subnormalProduct()), FP_SUBNORMAL);
        }
        EXPECT_EQ(floatModeWord(), flushing);
        EXPECT_EQ(denormalsAreFlushed(), kCanFlushDenormals);
    }
    // The guard is gone: a later host-mode scope finds nothing to restore.
    {
        ScopedHostFloatMode after;
        EXPECT_EQ(floatModeWord(), host);
    }
}

TEST(Denormals, FlushTinyZeroesOnlyValuesFarBelowHearing) {
    const struct {
        float in, out;
    } cases[] = {
        {0.0f, 0.0f},         {1e-21f, 0.0f},     {-1e-21f, 0.0f},     {FLT_MIN / 8.0f, 0.0f},
        {kFlushBelow, kFlushBelow}, {-1e-19f, -1e-19f}, {1e-6f, 1e-6f}, {-0.5f, -0.5f},
    };
    for (const auto& c : cases) EXPECT_EQ(flushTiny(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tolv::simd
