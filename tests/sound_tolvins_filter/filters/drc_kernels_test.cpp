#include "filters/drc_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "simd_backends.h"

namespace tolv::filters {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// The limiter's scan as one plain loop: the smallest value as read and its first occurrence, the largest and its
// last occurrence.
struct Plain {
    float smallest, largest;
    size_t smallestAt, largestAt;
};
Plain plainScan(const std::vector<float>& x) {
    Plain p{kernels::finiteOrZero(x[0]), kernels::finiteOrZero(x[0]), 0, 0};
    for (size_t i = 0; i < x.size(); ++i) {
        const float v = kernels::finiteOrZero(x[i]);
        if (v < p.smallest) {
            p.smallest = v;
            p.smallestAt = i;
        }
        if (v >= p.largest) {
            p.largest = v;
            p.largestAt = i;
        }
    }
    return p;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <typename B>
class DrcKernels : public ::testing::Test {};
TYPED_TEST_SUITE(DrcKernels, test::SimdBackends, test::SimdBackendName);

// Blocks of every length up to a few vectors, with the extremes repeated (ties), at either end, next to values
// that are not finite, among subnormals and signed zeros.
std::vector<std::vector<float>> blocks() {
    std::vector<std::vector<float>> all = {
        {0.5f},
        {-0.0f, 0.0f, -0.0f},
        {kInf, -kInf, NAN, 0.25f},
        {NAN, NAN, NAN, NAN, NAN},
        {0.9f, -0.95f, 0.95f, -0.95f, 0.95f, 0.1f, -0.2f, 0.3f, 0.95f},
        {kTiny, -kTiny, 0.0f, -0.0f, kTiny, 2 * kTiny, -2 * kTiny, 0.0f},
        {-kInf, 3.0f, 3.0f, -3.0f, -3.0f, kInf, 2.0f, -2.0f, 3.0f, -3.0f, NAN, 1.0f, -1.0f},
    };
    for (size_t n = 1; n <= 13; ++n) {
        std::vector<float> ramp(n);
        for (size_t i = 0; i < n; ++i) ramp[i] = 0.1f * static_cast<float>(i) - 0.6f;
        all.push_back(ramp);
        for (float& v : ramp) v = -v;
        all.push_back(ramp);
    }
    return all;
}

TYPED_TEST(DrcKernels, ExtremesAndTheirPlacesAreThoseOfOnePlainPass) {
    for (const auto& x : blocks()) {
        float smallest = 42.0f, largest = -42.0f;
        kernels::blockExtremes<TypeParam>(x.data(), x.size(), smallest, largest);
        const Plain p = plainScan(x);
        // A zero extreme may come out with either sign; its size is what the limiter reads.
        EXPECT_EQ(smallest, p.smallest) << x.size();
        EXPECT_EQ(largest, p.largest) << x.size();
        EXPECT_TRUE(p.smallest == 0.0f || sameBits(smallest, p.smallest)) << x.size();
        EXPECT_TRUE(p.largest == 0.0f || sameBits(largest, p.largest)) << x.size();
        EXPECT_EQ(kernels::firstIndexOf(x.data(), x.size(), p.smallest), p.smallestAt) << x.size();
        EXPECT_EQ(kernels::lastIndexOf(x.data(), x.size(), p.largest), p.largestAt) << x.size();
    }
}

TYPED_TEST(DrcKernels, ScalingReadsWhatIsNotFiniteAsZeroAndWritesOnlyTheBlock) {
    for (float gain : {1.0f, 0.5f, 0.123f}) {
        for (const auto& x : blocks()) {
            std::vector<float> out(x.size() + 1, -7.0f);
            kernels::scaleAsRead<TypeParam>(x.data(), out.data(), x.size(), gain);
            for (size_t i = 0; i < x.size(); ++i) {
                const float expected = gain == 1.0f ? kernels::finiteOrZero(x[i]) : kernels::finiteOrZero(x[i]) * gain;
                EXPECT_TRUE(sameBits(out[i], expected)) << gain << " @" << i << " of " << x.size();
            }
            EXPECT_EQ(out[x.size()], -7.0f);
        }
    }
}

}  // namespace
}  // namespace tolv::filters
