/*
 * Tests for the Drc limiter. A block whose peak stays within 0.92 passes unchanged, and a louder
 * peak sets a target gain of 0.92 divided by that peak. A falling gain ramps to its target over
 * the first half of the block. A rising gain reaches its target by the last positive peak, capped
 * at half the block. getPreWeight() reports the gain held at the end of the last block, which
 * parameter keys, reset() and copyFrom() can restart or replace.
 */
#include "filters/drc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "block_source.h"
#include "filters/gain_filter.h"

namespace tolv::filters {
namespace {

using Rig = testing::Rig<Drc>;

// A block of `n` samples at `level` with one spike at `at`.
std::vector<float> spiked(size_t n, float level, size_t at, float spike) {
    // at must lie below n.
    std::vector<float> v(n, level);
    v[at] = spike;
    return v;
}

// The gain the limiter applied at each sample (input and output away from 0 and the clip).
std::vector<float> gains(const std::vector<float>& in, const std::vector<float>& out) {
    std::vector<float> g(in.size());
    // Dividing out by in is only meaningful away from zero, so the tests use nonzero levels.
    for (size_t i = 0; i < in.size(); ++i) g[i] = out[i] / in[i];
    return g;
}

TEST(Drc, QuietBlocksPassBitIdentical) {
    Rig rig(std::make_shared<Drc>("drc"));
    // These values are at or below the 0.92 limit, including a signed zero and a tiny value, so
    // the output must be exactly the input.
    std::vector<float> x{0.92f, -0.92f, 0.5f, -0.0f, 1e-30f, -0.3f, 0.0f, 0.91999f};
    EXPECT_EQ(rig.run(x), x);
    auto y = rig.run(x);
    // Bit identity includes the sign of -0.0, which EXPECT_EQ alone cannot tell apart from 0.0.
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(std::signbit(y[i]), std::signbit(x[i]));
    EXPECT_EQ(rig.element->getPreWeight(), 1.0f);
}

TEST(Drc, ALoudBlockRampsDownToTheTargetOverHalfTheBlockThenHoldsIt) {
    auto drc = std::make_shared<Drc>("drc");
    Rig rig(drc);
    const auto x = spiked(2048, 0.5f, 1500, 1.84f);  // target gain 0.92 / 1.84 = 0.5
    const auto y = rig.run(x);
    const auto g = gains(x, y);
    EXPECT_EQ(g[0], 1.0f);
    // Half-way between 1 and the 0.5 target at sample 512, the middle of the 1024-sample ramp.
    EXPECT_NEAR(g[512], 0.75f, 1e-5f);  // half-way down at a quarter of the block
    for (size_t i = 1; i < 1024; ++i) ASSERT_LE(g[i], g[i - 1]) << i;  // falls monotonically
    // Past half the block the ramp is over, and the target 0.5 is applied exactly.
    for (size_t i = 1024; i < 2048; ++i) ASSERT_EQ(y[i], x[i] * 0.5f) << i;
    EXPECT_EQ(drc->getPreWeight(), 0.5f);

    // The same block again: one gain throughout, no ramp.
    const auto again = rig.run(x);
    // The gain already equals the target, so the whole block is scaled by 0.5.
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(again[i], x[i] * 0.5f) << i;
}

TEST(Drc, ARisingGainReachesItsTargetByThePeakButNoFasterThanTheShortestRise) {
    struct Case {
        size_t peakAt;
        size_t reachedBy;  // P
    };
    for (const Case c : {Case{10, 48}, Case{300, 300}, Case{301, 302}, Case{1500, 1024}}) {
        auto drc = std::make_shared<Drc>("drc");
        Rig rig(drc);
        // The first block leaves the gain at 0.5, so the second block's target of 0.92/1.2, about
        // 0.767, is a rise.
        rig.run(spiked(2048, 0.2f, 5, 1.84f));  // gain now 0.5
        const auto x = spiked(2048, 0.2f, c.peakAt, 1.2f);
        const auto g = gains(x, rig.run(x));
        const float target = 0.92f / 1.2f;
        // One sample before reachedBy, the rise must still be under way.
        EXPECT_NE(g[c.reachedBy - 1], target) << "peak at " << c.peakAt;
        for (size_t i = c.reachedBy; i < x.size(); ++i) ASSERT_EQ(g[i], target) << "peak at " << c.peakAt << " i " << i;
        // Half-way through the rise the gain is half-way between 0.5 and the target.
        EXPECT_NEAR(g[c.reachedBy / 2], (0.5f + target) / 2, 1e-4f);
    }
}

TEST(Drc, OutputNeverExceedsTheClipLevelOnLoudInput) {
    auto drc = std::make_shared<Drc>("drc");
    Rig rig(drc);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> level(0.1f, 50.0f);
    float worst = 0.0f;
    for (int b = 0; b < 400; ++b) {
        // Block lengths cycle from 256 to 640 in steps of 64, run as two channels.
        std::vector<float> x(256 + 64 * (b % 7));
        const float l = level(rng);
        for (auto& v : x) v = unit(rng) * l;
        for (float v : rig.run(x, 2)) worst = std::max(worst, std::fabs(v));
    }
    // The output stays within 0.97 in magnitude, yet does get close to the limit.
    EXPECT_LE(worst, 0.97f);
    EXPECT_GT(worst, 0.9f);
}

TEST(Drc, ATieBetweenPlusAndMinusPeaksLimitsAtTheLastPositivePeak) {
    auto drc = std::make_shared<Drc>("drc");
    Rig rig(drc);
    rig.run(spiked(512, 0.1f, 0, 1.84f));  // gain 0.5, so the next gain rises
    std::vector<float> x(512, 0.1f);
    x[70] = -1.0f;
    x[100] = 1.0f;
    // +1.0 and -1.0 tie in size, and the rise ends at the last positive peak (120), not at the
    // earlier negative one.
    x[120] = 1.0f;  // the last +1.0: the rise lasts 120 samples
    const auto g = gains(x, rig.run(x));
    // The target is 0.92 / 1.0.
    EXPECT_EQ(drc->getPreWeight(), 0.92f);
    EXPECT_NE(g[119], 0.92f);
    EXPECT_EQ(g[120], 0.92f);
}

TEST(Drc, TheRampCountsInterleavedSamples) {
    auto drc = std::make_shared<Drc>("drc");
    Rig rig(drc);
    std::vector<float> x(2 * 256, 0.4f);  // 256 stereo sample frames
    x[2 * 200 + 1] = 1.84f;                 // right channel of frame 200
    const auto g = gains(x, rig.run(x, 2));
    // The spike sits at interleaved index 401, but the gain is reached by index 256, half of the
    // 512 interleaved values.
    for (size_t i = 256; i < x.size(); ++i) ASSERT_EQ(g[i], 0.5f) << i;  // P = 512 / 2 values
    EXPECT_GT(g[255], 0.5f);
}

TEST(Drc, AVeryLongBlockRampsWithoutOverflow) {
    // P x P = 10^10, well above the 2^32 (about 4.29 x 10^9) that 32 bits can hold.
    const size_t n = 200000;  // P = 100000: P x P does not fit in 32 bits
    auto drc = std::make_shared<Drc>("drc");
    Rig rig(drc);
    const auto x = spiked(n, 0.1f, n - 1, 1.84f);
    const auto g = gains(x, rig.run(x));
    // A quarter of the way in, the falling gain is half-way from 1 to 0.5.
    EXPECT_NEAR(g[n / 4], 0.75f, 1e-4f);
    EXPECT_NEAR(g[n / 2 - 1], 0.5f, 1e-4f);
    EXPECT_EQ(g[n / 2], 0.5f);
}

TEST(Drc, NonFiniteSamplesComeOutAsSilence) {
    auto drc = std::make_shared<Drc>("drc");
    Rig rig(drc);
    std::vector<float> x(64, 0.5f);
    x[3] = std::numeric_limits<float>::quiet_NaN();
    x[9] = std::numeric_limits<float>::infinity();
    x[11] = -std::numeric_limits<float>::infinity();
    const auto y = rig.run(x);
    for (float v : y) EXPECT_TRUE(std::isfinite(v));
    // A NaN comes out as zero, and so do the infinities, since every output must be finite.
    EXPECT_EQ(y[3], 0.0f);
    // The finite samples peak at 0.5, under the limit, so they pass unchanged.
    EXPECT_EQ(y[10], 0.5f);  // no peak among the finite samples: untouched
}

TEST(Drc, KeysRestartTheGainAndCopyFromTakesAnotherLimitersGain) {
    auto loud = std::make_shared<Drc>("loud");
    Rig rig(loud);
    const auto x = spiked(128, 0.1f, 5, 1.84f);
    rig.run(x);
    ASSERT_EQ(loud->getPreWeight(), 0.5f);
    EXPECT_EQ(loud->channels(), 1);
    EXPECT_EQ(loud->blockLen(), 128);

    auto other = std::make_shared<Drc>("other");
    // copyFrom() adopts another Drc's current gain; a non-Drc source (the GainFilter below) leaves
    // the gain as it was.
    other->copyFrom(loud);
    EXPECT_EQ(other->getPreWeight(), 0.5f);
    other->copyFrom(std::make_shared<GainFilter>("gain"));
    EXPECT_EQ(other->getPreWeight(), 0.5f);

    const int32_t v = 2;
    // Each run first sets the gain to 0.5; both of these keys then answer 4 and restart it at 1.
    for (const char* key : {"block_len", "chn_number"}) {
        rig.run(x);
        EXPECT_EQ(loud->setParam(key, &v, 4), 4u);
        EXPECT_EQ(loud->getPreWeight(), 1.0f) << key;
    }
    EXPECT_EQ(loud->channels(), 2);
    rig.run(x);
    // The threshold key also answers 4 but keeps the gain.
    EXPECT_EQ(loud->setParam("threshold", &v, 4), 4u);
    EXPECT_EQ(loud->getPreWeight(), 0.5f);
    // Reading back any key answers 0.
    EXPECT_EQ(loud->getParam("block_len", nullptr), 0u);
    EXPECT_TRUE(loud->reset());
    EXPECT_EQ(loud->getPreWeight(), 1.0f);
}

TEST(Drc, ABypassedBlockIsCopiedAndKeepsTheGain) {
    auto drc = std::make_shared<Drc>("drc");
    Rig rig(drc);
    rig.run(spiked(64, 0.1f, 5, 1.84f));
    drc->setBypassed(true);
    // The 3.0 spike is not limited while bypassed: the output is a separate copy of the input, and
    // the earlier gain of 0.5 survives.
    const auto x = spiked(64, 0.1f, 7, 3.0f);
    EXPECT_EQ(rig.run(x), x);
    EXPECT_NE(drc->outputBuffer(), rig.source->outputBuffer());
    EXPECT_EQ(drc->getPreWeight(), 0.5f);
}

}  // namespace
}  // namespace tolv::filters
