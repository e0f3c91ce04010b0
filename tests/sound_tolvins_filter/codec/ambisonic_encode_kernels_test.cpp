#include "codec/ambisonic_encode_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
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

// Where the streamed ramps work out their gains, as the encoder stage lends its own.
wide::RampScratch& scratch() {
    static wide::RampScratch room;
    return room;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

enum Movement { ALL_MOVE, NONE_MOVES, SOME_MOVE, SIGNED_ZEROS };
constexpr Movement kMovements[] = {ALL_MOVE, NONE_MOVES, SOME_MOVE, SIGNED_ZEROS};

// A random block and channel gains: every channel's gain moving, none, every third one held, or gains of signed
// zeros that hold.
struct RampInputs {
    RampInputs(std::mt19937& rng, size_t channels, size_t n, Movement movement)
        : in(n), last(channels), cur(channels) {
        std::uniform_real_distribution<float> gain(-1.0f, 1.0f);
        std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
        for (float& v : in) v = sample(rng);
        for (size_t c = 0; c < channels; ++c) {
            last[c] = gain(rng);
            cur[c] = gain(rng);
            if (movement == NONE_MOVES || (movement == SOME_MOVE && c % 3 == 0)) cur[c] = last[c];
            if (movement == SIGNED_ZEROS) last[c] = cur[c] = c % 2 ? -0.0f : 0.0f;
        }
    }
    std::vector<float> in, last, cur;
};

// The native backend under a type of its own: the kernels take the 256-bit loops only for simd::Native itself, so
// this one runs their 4-lane loops on a processor that has the wider ones.
struct FourLaneNative : simd::Native {
    static constexpr const char* kName = "native_four_lanes";
};
using KernelBackends = ::testing::Types<simd::Scalar, simd::Native, FourLaneNative>;

template <typename B>
class EncodeRampKernel : public ::testing::Test {};
TYPED_TEST_SUITE(EncodeRampKernel, KernelBackends, test::SimdBackendName);

TYPED_TEST(EncodeRampKernel, GivesThePlainLoopsBitsForEveryOrderLengthAndMovement) {
    std::mt19937 rng(7);
    for (size_t channels : {1u, 4u, 8u, 9u, 16u}) {
        for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 17u, 255u, 256u, 300u, 1024u, 1027u, 2048u}) {
            for (Movement movement : kMovements) {
                const RampInputs inputs(rng, channels, n, movement);
                const auto& [in, last, cur] = inputs;
                // Written through the caches or streamed past them, at an aligned address and one float past it
                // (held blocks are streamed only when aligned): the same bits every way.
                for (const bool stream : {false, true}) {
                    for (size_t offset : {0u, 1u}) {
                        std::vector<float> buffer(channels * n + offset, 42.0f);
                        kernels::encodeRamp<TypeParam>(buffer.data() + offset, in.data(), last.data(), cur.data(),
                                                       channels, n, stream, &scratch());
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

// The sum of a block added after it was written, value by value, as the mixer adds a frame: whole, or with
// `weights` (one per sample of a channel block) as a frame fading in or out.
std::vector<float> addedAfterwards(std::vector<float> sum, const std::vector<float>& block,
                                   const std::vector<float>& weights = {}) {
    for (size_t k = 0; k < sum.size(); ++k)
        sum[k] = weights.empty() ? sum[k] + block[k] : sum[k] + block[k] * weights[k % weights.size()];
    return sum;
}

// Weights of a fade across n samples, 0 up to 1 or 1 down to 0, as the mixers weigh a source switched in or out.
std::vector<float> fade(size_t n, bool in) {
    std::vector<float> w(n);
    for (size_t i = 0; i < n; ++i) {
        const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 1.0f;
        w[i] = in ? t : 1.0f - t;
    }
    return w;
}

TYPED_TEST(EncodeRampKernel, SummingWhileWritingGivesTheBitsOfAddingTheFinishedBlockWholeOrWeighted) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    for (size_t channels : {1u, 4u, 8u, 9u, 16u}) {
        for (size_t n : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 15u, 256u, 300u, 1024u, 1027u}) {
            for (Movement movement : kMovements) {
                const RampInputs inputs(rng, channels, n, movement);
                const auto& [in, last, cur] = inputs;
                // A sum holding earlier blocks, negative zeros among them.
                std::vector<float> before(channels * n);
                for (size_t k = 0; k < before.size(); ++k) before[k] = k % 5 == 0 ? -0.0f : sample(rng);
                const auto ramp = plainRamp(in, last, cur);
                // A held direction: each channel the input times its gain, signed zeros as they are.
                std::vector<float> held(channels * n);
                for (size_t c = 0; c < channels; ++c)
                    for (size_t i = 0; i < n; ++i) held[c * n + i] = in[i] * last[c];
                for (const bool stream : {false, true}) {
                    for (size_t offset : {0u, 1u}) {
                        const std::string where = std::to_string(channels) + " channels, " + std::to_string(n) +
                                                  " samples, movement " + std::to_string(movement) + ", offset " +
                                                  std::to_string(offset) + ", streamed " + std::to_string(stream);
                        std::vector<float> buffer(channels * n + offset, 42.0f);
                        std::vector<float> sum = before;
                        kernels::encodeRampAndSum<TypeParam>(buffer.data() + offset, sum.data(), in.data(),
                                                             last.data(), cur.data(), channels, n, stream, nullptr,
                                                             &scratch());
                        const std::vector<float> out(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                                     buffer.end());
                        EXPECT_TRUE(sameBits(out, ramp)) << "ramp, " << where;
                        EXPECT_TRUE(sameBits(sum, addedAfterwards(before, ramp))) << "ramp sum, " << where;

                        // A source fading in or out of the mix: the sum weighted sample by sample.
                        for (const bool fadeIn : {true, false}) {
                            const auto weights = fade(n, fadeIn);
                            std::fill(buffer.begin(), buffer.end(), 42.0f);
                            sum = before;
                            kernels::encodeRampAndSum<TypeParam>(buffer.data() + offset, sum.data(), in.data(),
                                                                 last.data(), cur.data(), channels, n, stream,
                                                                 weights.data(), &scratch());
                            const std::vector<float> faded(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                                           buffer.end());
                            EXPECT_TRUE(sameBits(faded, ramp)) << "faded ramp, " << where;
                            EXPECT_TRUE(sameBits(sum, addedAfterwards(before, ramp, weights)))
                                << "faded ramp sum, fading " << (fadeIn ? "in, " : "out, ") << where;
                        }

                        std::fill(buffer.begin(), buffer.end(), 42.0f);
                        sum = before;
                        kernels::encodeHeldAndSum<TypeParam>(buffer.data() + offset, sum.data(), in.data(),
                                                             last.data(), channels, n, stream);
                        const std::vector<float> heldOut(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                                         buffer.end());
                        EXPECT_TRUE(sameBits(heldOut, held)) << "held, " << where;
                        EXPECT_TRUE(sameBits(sum, addedAfterwards(before, held))) << "held sum, " << where;
                    }
                }
            }
        }
    }
}

// The 256-bit ramp itself, where the processor runs it: eight samples to a vector, the samples left over one at a
// time, without its sum, with it and with it weighted, written through the caches or streamed past them (aligned
// blocks of a multiple of four samples) in stretches.
TEST(WideEncodeRamp, GivesThePlainLoopsBitsWithAndWithoutItsSum) {
    if (!wide::available())
        GTEST_SKIP() << "the 256-bit kernels do not run here (no 256-bit vectors, or the scalar backend forced)";
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> sample(-2.0f, 2.0f);
    for (size_t channels : {8u, 16u}) {
        for (size_t n : {1u, 2u, 4u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 255u, 256u, 260u, 300u, 1027u, 1028u}) {
            for (const bool streamed : {false, true}) {
                if (streamed && n % 4 != 0) continue;
                const auto ramp = [&](float* y, float* s, const float* in, const float* last, const float* steps,
                                      size_t c, size_t length, const float* w = nullptr) {
                    if (streamed) {
                        wide::rampRowsStreamed(y, s, in, last, steps, c, length, w, &scratch());
                    } else {
                        wide::rampRows(y, s, in, last, steps, c, length, w);
                    }
                };
                for (Movement movement : kMovements) {
                    const RampInputs inputs(rng, channels, n, movement);
                    const auto& [in, last, cur] = inputs;
                    std::vector<float> steps(channels);
                    for (size_t c = 0; c < channels; ++c) steps[c] = kernels::rampStep(last[c], cur[c], n);
                    std::vector<float> before(channels * n);
                    for (size_t k = 0; k < before.size(); ++k) before[k] = k % 5 == 0 ? -0.0f : sample(rng);
                    const auto plain = plainRamp(in, last, cur);
                    const std::string where = std::to_string(channels) + " channels, " + std::to_string(n) +
                                              " samples, movement " + std::to_string(movement) + ", streamed " +
                                              std::to_string(streamed);

                    std::vector<float> out(channels * n, 42.0f);
                    ramp(out.data(), nullptr, in.data(), last.data(), steps.data(), channels, n);
                    EXPECT_TRUE(sameBits(out, plain)) << where;

                    std::fill(out.begin(), out.end(), 42.0f);
                    std::vector<float> sum = before;
                    ramp(out.data(), sum.data(), in.data(), last.data(), steps.data(), channels, n);
                    EXPECT_TRUE(sameBits(out, plain)) << "with its sum, " << where;
                    EXPECT_TRUE(sameBits(sum, addedAfterwards(before, plain))) << "the sum, " << where;

                    const auto weights = fade(n, true);
                    std::fill(out.begin(), out.end(), 42.0f);
                    sum = before;
                    ramp(out.data(), sum.data(), in.data(), last.data(), steps.data(), channels, n, weights.data());
                    EXPECT_TRUE(sameBits(out, plain)) << "with its weighted sum, " << where;
                    EXPECT_TRUE(sameBits(sum, addedAfterwards(before, plain, weights)))
                        << "the weighted sum, " << where;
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
