/*
 * Tests the SIMD kernels on every backend in test::SimdBackends, with each typed test instantiated
 * once per backend, and the public helpers that use the native backend. Each kernel is checked
 * against a plain scalar formula with exact float equality. Lengths include odd values and zero,
 * and pointers are either 16-byte aligned or one float past that. Sentinels around the written
 * range show that nothing past the length is written or read into the output.
 */
#include "basic/simd_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "basic/simd_util_kernels.h"
#include "simd_backends.h"

namespace tolv::basic {
namespace {

// Empty fixture; TypeParam names the backend handed to each kernel.
template <typename B>
class SimdUtilTest : public ::testing::Test {};
TYPED_TEST_SUITE(SimdUtilTest, test::SimdBackends, test::SimdBackendName);

TYPED_TEST(SimdUtilTest, MixAddsEveryValueAtEveryAlignment) {
    // The aligned arrays let offsets 0 and 1 give aligned and misaligned pointers for both
    // operands.
    alignas(16) float out[12];
    alignas(16) float in[12];
    for (int outOffset : {0, 1}) {
        for (int inOffset : {0, 1}) {
            for (int i = 0; i < 12; ++i) {
                out[i] = static_cast<float>(i) * 0.25f;
                in[i] = 100.0f + static_cast<float>(i);
            }
            kernels::mix<TypeParam>(out + outOffset, in + inOffset, 6);
            for (int i = 0; i < 12; ++i) {
                const bool inside = i >= outOffset && i < outOffset + 6;
                // Inside the six mixed slots, out[i] gains in[i - outOffset + inOffset]; e.g.
                // offsets 1 and 0 at i = 3 add 102 to 0.75.
                const float expected = static_cast<float>(i) * 0.25f +
                                       (inside ? 100.0f + static_cast<float>(i - outOffset + inOffset) : 0.0f);
                EXPECT_EQ(out[i], expected) << outOffset << inOffset << " @" << i;
            }
        }
    }
}

// mixSeveral must equal count single mixes applied in input order, bit for bit, and the slot at
// index length must keep -42.
TYPED_TEST(SimdUtilTest, MixOfSeveralInputsGivesTheBitsOfOneMixAfterTheOtherAndWritesOnlyTheLength) {
    for (size_t count : {1u, 2u, 3u, 4u}) {
        for (size_t length : {0u, 1u, 3u, 4u, 7u, 13u}) {
            // Values of very different sizes, so that a different order of the additions changes the sums.
            std::vector<std::vector<float>> inputs(count, std::vector<float>(length));
            for (size_t k = 0; k < count; ++k) {
                for (size_t i = 0; i < length; ++i) {
                    const float sign = (i + k) % 2 ? -1.0f : 1.0f;
                    // Odd-numbered inputs are near 1e7 and even ones near 0.3, so regrouping the
                    // additions would round differently.
                    inputs[k][i] = sign * (k % 2 ? 1e7f : 0.3f) * static_cast<float>(i + 1 + k);
                }
            }
            std::vector<float> expected(length + 1, 1.0f / 3.0f);
            std::vector<float> got = expected;
            expected[length] = got[length] = -42.0f;
            // At most four inputs; unused pointers stay null.
            const float* ptrs[4] = {};
            for (size_t k = 0; k < count; ++k) {
                kernels::mix<TypeParam>(expected.data(), inputs[k].data(), length);
                ptrs[k] = inputs[k].data();
            }
            kernels::mixSeveral<TypeParam>(got.data(), ptrs, count, length);
            for (size_t i = 0; i <= length; ++i)
                EXPECT_EQ(got[i], expected[i]) << count << " inputs, " << length << " values @" << i;
        }
    }
}

// Infinities and NaNs among the first length values become +0; finite values, -0 and denormals
// keep their bits; values past length stay. Bit patterns are compared because NaN never equals
// itself and -0 equals 0.
TYPED_TEST(SimdUtilTest, ZeroingKeepsEveryFiniteValueBitForBitAndTurnsTheRestIntoPlusZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float big = std::numeric_limits<float>::max();
    const std::vector<float> values = {1.5f, -inf, NAN, -0.0f, tiny, -tiny, inf, big, -big, 0.0f, -NAN, 3.0f, inf};
    for (size_t length = 0; length <= values.size(); ++length) {
        std::vector<float> got = values;
        kernels::zeroNonFinite<TypeParam>(got.data(), length);
        for (size_t i = 0; i < values.size(); ++i) {
            const float expected = i >= length || std::isfinite(values[i]) ? values[i] : 0.0f;
            uint32_t a, b;
            std::memcpy(&a, &got[i], 4);
            std::memcpy(&b, &expected, 4);
            EXPECT_EQ(a, b) << length << " values, @" << i;
        }
    }
}

// Output k is the mean of input pair 2k, 2k+1; e.g. length 4 at k = 1 averages -1.5 and -0.5 to
// -1. Two extra 1e9 inputs and the -42 fill catch reads and writes past length.
TYPED_TEST(SimdUtilTest, DownmixWritesExactlyLengthOutputsFromPairs) {
    for (size_t length : {0u, 4u, 5u, 9u}) {
        for (int outOffset : {0, 1}) {
            alignas(16) float out[16];
            std::vector<float> in(2 * length + 2, 1e9f);  // a sentinel beyond the pairs must not be read into out
            for (size_t i = 0; i < 2 * length; ++i) in[i] = static_cast<float>(i) - 3.5f;
            for (float& v : out) v = -42.0f;
            kernels::downmixStereo<TypeParam>(out + outOffset, in.data(), length);
            for (int i = 0; i < 16; ++i) {
                const int k = i - outOffset;
                if (k >= 0 && static_cast<size_t>(k) < length) {
                    EXPECT_EQ(out[i], (in[2 * k] + in[2 * k + 1]) * 0.5f) << length << " @" << k;
                } else {
                    EXPECT_EQ(out[i], -42.0f) << length << " wrote outside @" << i;
                }
            }
        }
    }
}

TYPED_TEST(SimdUtilTest, ScaledCopiesGiveOneBlockPerWeight) {
    struct Case {
        size_t length;
        std::vector<float> weights;
    };
    // Cases include a single weight, zero length and no weights; the extra slot at the end must
    // keep -7.
    for (const Case& c : {Case{3, {2, -1}}, Case{19, {0.5f, 3, -2}}, Case{8, {1}}, Case{0, {1}}, Case{4, {}}}) {
        std::vector<float> in(c.length);
        for (size_t i = 0; i < c.length; ++i) in[i] = static_cast<float>(i) + 0.5f;
        std::vector<float> out(c.length * c.weights.size() + 1, -7.0f);
        // Output block k, starting at k*length, is the input scaled by weights[k].
        kernels::scalarMultiple<TypeParam>(out.data(), in.data(), c.weights.data(), c.length, c.weights.size());
        for (size_t k = 0; k < c.weights.size(); ++k)
            for (size_t i = 0; i < c.length; ++i)
                EXPECT_EQ(out[k * c.length + i], in[i] * c.weights[k]) << c.length << " k" << k << " i" << i;
        EXPECT_EQ(out.back(), -7.0f);
    }
}

TYPED_TEST(SimdUtilTest, ScaledCopiesOverlappingTheInputMatchTheOneByOneFormula) {
    // The first block is the input itself: each value is replaced by itself times the weight.
    std::vector<float> buf(32);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<float>(i);
    const float weights[2] = {2.0f, 3.0f};
    // Block 1 is expected as 3 times the already doubled values, so the second block reads the
    // first after it was rewritten: buf[17] = 3*2*1 = 6.
    kernels::scalarMultiple<TypeParam>(buf.data(), buf.data(), weights, 16, 2);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(buf[i], 2.0f * static_cast<float>(i));
        EXPECT_EQ(buf[16 + i], 3.0f * buf[i]);
    }
}

// The test expects true for a 16-byte aligned array and false one float past its start.
TEST(SimdUtil, PublicHelpersUseTheNativeBackend) {
    alignas(16) float buf[8] = {};
    EXPECT_TRUE(IsAligned(buf));
    EXPECT_FALSE(IsAligned(buf + 1));

    const float in[10] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19};
    float out[5];
    downmixStereoWithSimd(out, in, 5);
    // Pair 4 holds 17 and 19, whose mean is 18.
    EXPECT_EQ(out[4], 18.0f);

    float acc[6] = {1, 1, 1, 1, 1, 1};
    const float add[6] = {1, 2, 3, 4, 5, 6};
    mixWithSimd(acc, add, 6);
    // 1 plus 6.
    EXPECT_EQ(acc[5], 7.0f);

    const float w[2] = {2, -1};
    float scaled[6];
    scalarMultipleWithSIMD(scaled, add, w, 3, 2);
    // The layout is weight-major: scaled[2] is add[2]*2 = 6 and scaled[5] is add[2]*-1 = -3.
    EXPECT_EQ(scaled[2], 6.0f);
    EXPECT_EQ(scaled[5], -3.0f);
}

// mixScaled adds in[i]*weights[i] into out, and multiply overwrites out with that product. Both
// are checked with one offset on all three pointers, and the entries outside the range must stay.
TYPED_TEST(SimdUtilTest, WeightedMixAddsEachProductAndMultiplyWritesItAtEveryLengthAndAlignment) {
    for (size_t length : {0u, 1u, 3u, 4u, 7u, 9u}) {
        for (int offset : {0, 1}) {
            std::vector<float> out(length + 2, 0.0f), in(length + 1), weights(length + 1);
            for (size_t i = 0; i < out.size(); ++i) out[i] = 0.1f * static_cast<float>(i) - 0.3f;
            for (size_t i = 0; i < in.size(); ++i) {
                in[i] = 1.7f - 0.37f * static_cast<float>(i);
                weights[i] = 0.2f + 0.11f * static_cast<float>(i);
            }
            std::vector<float> expected = out;
            for (size_t i = 0; i < length; ++i)
                expected[i + offset] = expected[i + offset] + in[i + offset] * weights[i + offset];
            kernels::mixScaled<TypeParam>(out.data() + offset, in.data() + offset, weights.data() + offset, length);
            EXPECT_EQ(out, expected) << length << " samples at offset " << offset;

            // The products alone, over what was there.
            std::vector<float> products = out;
            for (size_t i = 0; i < length; ++i) expected[i + offset] = in[i + offset] * weights[i + offset];
            kernels::multiply<TypeParam>(products.data() + offset, in.data() + offset, weights.data() + offset,
                                         length);
            EXPECT_EQ(products, expected) << length << " products at offset " << offset;
        }
    }
}

}  // namespace
}  // namespace tolv::basic
