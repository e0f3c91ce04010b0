#include "codec/ambisonic_encode_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "simd_backends.h"

namespace tolv::codec {
namespace {

// The ramp as plain single-precision arithmetic, one channel after the other, one sample after the other.
std::vector<float> plainRamp(const std::vector<float>& in, const std::vector<float>& last,
                             const std::vector<float>& cur) {
    const size_t n = in.size();
    std::vector<float> out(last.size() * n);
    for (size_t c = 0; c < last.size(); ++c) {
        const float step = n > 1 ? (cur[c] - last[c]) / static_cast<float>(n - 1) : 0.0f;
        float w = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            out[c * n + i] = (last[c] + w) * in[i];
            w += step;
        }
    }
    return out;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

template <typename B>
class EncodeRampKernel : public ::testing::Test {};
TYPED_TEST_SUITE(EncodeRampKernel, test::SimdBackends, test::SimdBackendName);

TYPED_TEST(EncodeRampKernel, GivesThePlainLoopsBitsForEveryOrderLengthAndMovement) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> gain(-1.0f, 1.0f);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    enum Movement { ALL_MOVE, NONE_MOVES, SOME_MOVE, SIGNED_ZEROS };
    for (size_t channels : {1u, 4u, 9u, 16u}) {
        for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 255u, 256u, 1024u, 1027u, 2048u}) {
            for (Movement movement : {ALL_MOVE, NONE_MOVES, SOME_MOVE, SIGNED_ZEROS}) {
                std::vector<float> in(n), last(channels), cur(channels);
                for (float& v : in) v = sample(rng);
                for (size_t c = 0; c < channels; ++c) {
                    last[c] = gain(rng);
                    cur[c] = gain(rng);
                    if (movement == NONE_MOVES || (movement == SOME_MOVE && c % 3 == 0)) cur[c] = last[c];
                    if (movement == SIGNED_ZEROS) last[c] = cur[c] = c % 2 ? -0.0f : 0.0f;
                }
                // Written through the caches or streamed past them, at an aligned address and one float past it
                // (held blocks are streamed only when aligned): the same bits every way.
                for (const bool stream : {false, true}) {
                    for (size_t offset : {0u, 1u}) {
                        std::vector<float> buffer(channels * n + offset, 42.0f);
                        kernels::encodeRamp<TypeParam>(buffer.data() + offset, in.data(), last.data(), cur.data(),
                                                       channels, n, stream);
                        const std::vector<float> out(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                                     buffer.end());
                        EXPECT_TRUE(sameBits(out, plainRamp(in, last, cur)))
                            << channels << " channels, " << n << " samples, movement " << movement << ", offset "
                            << offset << ", streamed " << stream;
                    }
                }
            }
        }
    }
}

TYPED_TEST(EncodeRampKernel, EndsEachChannelAtItsNewGainAndWritesNothingBeyondTheBlocks) {
    const size_t n = 6;
    const std::vector<float> in(n, 1.0f), last{0.0f, 1.0f, -1.0f, 0.5f}, cur{1.0f, 0.0f, 1.0f, 0.5f};
    std::vector<float> out(4 * n + 3, -7.0f);
    kernels::encodeRamp<TypeParam>(out.data(), in.data(), last.data(), cur.data(), 4, n);
    for (size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(out[c * n], last[c]) << c;
        EXPECT_NEAR(out[c * n + n - 1], cur[c], 1e-6f) << c;
    }
    for (size_t k = 4 * n; k < out.size(); ++k) EXPECT_EQ(out[k], -7.0f);
}

}  // namespace
}  // namespace tolv::codec
