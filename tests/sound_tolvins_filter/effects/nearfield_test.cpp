#include "effects/nearfield.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effect_rig.h"
#include "filters/biquad_filter.h"
#include "filters/constant_output.h"
#include "filters/drc.h"
#include "filters/gain_filter.h"

namespace tolv::effects {
namespace {

using basic::Frame;
using testing::blendWeights;
using testing::EffectRig;
using testing::maxAbs;
using testing::noise;
using testing::scaled;

// The fixed low shelf ahead of the ear gains, fed the same blocks as the effect.
struct ReferenceShelf {
    std::shared_ptr<tolv::testing::BlockSource> source = std::make_shared<tolv::testing::BlockSource>();
    std::shared_ptr<filters::BiQuadFilter> lsf = std::make_shared<filters::BiQuadFilter>("ref");
    ReferenceShelf() {
        source->connect(lsf);
        lsf->setSampleRate(48000);
        const filters::BiQuadFilter::Param p{9.0f, 1000.0f, 0.7f};
        lsf->setParam("low_shelving", &p, 3);
    }
    std::vector<float> run(const std::vector<float>& x) {
        source->push(x);
        return lsf->process()->getRaw();
    }
};

TEST(Nearfield, OutputsTheLeftEarBlockThenTheRightEarBlock) {
    constexpr size_t n = 1024;
    EffectRig<Nearfield> rig;
    ReferenceShelf shelf;
    EXPECT_EQ(rig.set("left_gain", 0.5f), 4u);
    EXPECT_EQ(rig.set("right_gain", 0.125f), 4u);
    for (unsigned block = 0; block < 3; ++block) {
        const auto x = scaled(noise(n, block + 1), 0.2f);  // well below the limiter's threshold
        const auto out = rig.run(x);
        const auto s = shelf.run(x);
        ASSERT_EQ(out->getChannelCount(), 2u);
        ASSERT_EQ(out->getBufferLength(), n);
        ASSERT_EQ(out->getRaw().size(), 2 * n);
        if (block == 0) continue;  // the entry block fades in
        for (size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(out->getRaw()[i], 0.5f * s[i], 1e-6f) << "left @" << i;
            EXPECT_NEAR(out->getRaw()[n + i], 0.125f * s[i], 1e-6f) << "right @" << i;
        }
    }
}

TEST(Nearfield, FadesAgainstSilenceAndIsSilentWhileBypassed) {
    constexpr size_t n = 64;
    EffectRig<Nearfield> rig;
    ReferenceShelf shelf;
    // Before any ear gain is set the contribution is silent.
    for (float y : rig.samples(noise(n, 1))) EXPECT_EQ(y, 0.0f);
    shelf.run(noise(n, 1));

    rig.set("left_gain", 0.5f);
    rig.set("right_gain", 0.25f);
    rig.run(noise(n, 2), true);  // leaves the processed state: the gain filters are not told
    shelf.run(noise(n, 2));
    for (float y : rig.samples(noise(n, 3), true)) EXPECT_EQ(y, 0.0f);

    // Entry: a fade from exactly 0; the gain filters kept the gains they reached in the exit block.
    const auto w = blendWeights(n);
    auto x = noise(n, 4);
    auto y = rig.samples(x);
    auto s = shelf.run(x);
    EXPECT_EQ(y[0], 0.0f);
    EXPECT_EQ(y[n], 0.0f);
    EXPECT_NEAR(y[n - 1], 0.5f * s[n - 1], 1e-6f);
    EXPECT_NEAR(y[2 * n - 1], 0.25f * s[n - 1], 1e-6f);

    x = noise(n, 5);
    rig.samples(x);
    shelf.run(x);

    // Exit: a fade to 0 of the processed signal.
    x = noise(n, 6);
    y = rig.samples(x, true);
    s = shelf.run(x);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(y[i], (1 - w[i]) * 0.5f * s[i], 1e-6f) << i;
        EXPECT_NEAR(y[n + i], (1 - w[i]) * 0.25f * s[i], 1e-6f) << i;
    }
    const auto out = rig.run(noise(n, 7), true);
    ASSERT_NE(out, rig.input());
    for (float v : out->getRaw()) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(out->getRaw().size(), 2 * n);
}

TEST(Nearfield, LimiterKeepsEveryEarWithinItsClipLevel) {
    constexpr size_t n = 512;
    EffectRig<Nearfield> rig;
    rig.set("left_gain", 40.0f);
    rig.set("right_gain", 3.0f);
    float peak = 0.0f;
    for (size_t block = 0; block < 12; ++block) {
        // Loud bursts between quiet blocks make the limiter move its gain both ways.
        const float level = block % 3 == 0 ? 1.0f : 0.01f;
        peak = std::fmax(peak, maxAbs(rig.samples(testing::sine(n, level, 150.0, block * n))));
    }
    EXPECT_LE(peak, filters::Drc::kClip);
    EXPECT_GT(peak, 0.9f);
}

TEST(Nearfield, EarGainKeysReturnFourAndIgnoreAnUnchangedValue) {
    EffectRig<Nearfield> rig;
    EXPECT_EQ(rig.set("left_gain", 0.3f), 4u);
    EXPECT_EQ(rig.set("left_gain", 0.3f), 4u);
    EXPECT_EQ(rig.fx->setParam("right_gain", nullptr, 8), 0u);
    EXPECT_EQ(rig.get("left_gain"), 0.3f);
    EXPECT_EQ(rig.get("right_gain"), 0.0f);
}

TEST(Nearfield, ReadsAnExactMonoBlockWhereItIsWithTheSameResultAsAWorkingCopy) {
    // One effect is handed frames of exactly their length (read where they are), the other the same samples in
    // frames that hold a few more values than they claim (copied into the working frame first): through gain
    // changes, bypasses and block lengths, both publish the same bits.
    auto exactSource = std::make_shared<filters::ConstantOutput>("source", nullptr);
    auto paddedSource = std::make_shared<filters::ConstantOutput>("source", nullptr);
    auto exact = std::make_shared<Nearfield>("exact");
    auto padded = std::make_shared<Nearfield>("padded");
    exactSource->connect(exact);
    paddedSource->connect(padded);
    struct Step {
        size_t length;
        float left;
        float right;
        bool bypass;
    };
    const Step steps[] = {{256, 0.5f, 0.2f, false}, {256, 0.6f, 0.1f, false}, {256, 0.6f, 0.1f, false},
                          {64, 1.5f, 0.0f, false},  {64, 1.5f, 0.0f, true},   {64, 1.5f, 0.0f, true},
                          {100, 0.3f, 0.9f, false}, {1, 0.3f, 0.4f, false},   {1024, 2.0f, 2.0f, false}};
    uint32_t seed = 3;
    for (const Step& step : steps) {
        const auto x = noise(step.length, seed++);
        auto exactFrame = Frame::create(1, 48000, step.length);
        exactFrame->getRaw() = x;
        auto paddedFrame = Frame::create(1, 48000, step.length);
        paddedFrame->getRaw() = x;
        paddedFrame->getRaw().insert(paddedFrame->getRaw().end(), {7.0f, -7.0f, 7.0f});
        exactSource->setOutputBuffer(exactFrame);
        paddedSource->setOutputBuffer(paddedFrame);
        for (const auto& fx : {exact, padded}) {
            fx->setParam("left_gain", &step.left, 4);
            fx->setParam("right_gain", &step.right, 4);
            fx->setBypassed(step.bypass);
        }
        const auto a = exact->process();
        const auto b = padded->process();
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->getRaw().size(), 2 * step.length);
        ASSERT_EQ(a->getRaw(), b->getRaw()) << step.length << (step.bypass ? " bypassed" : "");
    }
}

TEST(Nearfield, LetsGoOfItsInputWhileSilent) {
    EffectRig<Nearfield> rig;
    rig.set("left_gain", 0.5f);
    rig.run(noise(64, 1));
    rig.run(noise(64, 2), true);  // fades out: still reads its input
    rig.run(noise(64, 3), true);  // silent
    std::weak_ptr<const Frame> held = rig.source->outputBuffer();
    rig.run(noise(64, 4), true);
    EXPECT_TRUE(held.expired());
    const auto out = rig.run(noise(64, 5), true);
    EXPECT_EQ(out->getRaw(), std::vector<float>(128, 0.0f));
}


// The near field's inner chain as separate nodes in a graph: the shelf, then per ear a gain filter and a limiter.
struct ReferenceEars {
    std::shared_ptr<tolv::testing::BlockSource> source = std::make_shared<tolv::testing::BlockSource>();
    std::shared_ptr<filters::BiQuadFilter> lsf = std::make_shared<filters::BiQuadFilter>("ref");
    std::shared_ptr<filters::GainFilter> gains[2] = {std::make_shared<filters::GainFilter>("left"),
                                                     std::make_shared<filters::GainFilter>("right")};
    std::shared_ptr<filters::Drc> limiters[2] = {std::make_shared<filters::Drc>("left"),
                                                 std::make_shared<filters::Drc>("right")};
    ReferenceEars() {
        source->connect(lsf);
        lsf->setSampleRate(48000);
        const filters::BiQuadFilter::Param p{9.0f, 1000.0f, 0.7f};
        lsf->setParam("low_shelving", &p, 3);
        for (int ear = 0; ear < 2; ++ear) {
            lsf->connect(gains[ear]);
            gains[ear]->connect(limiters[ear]);
        }
    }
    // Both ears' limited blocks, left then right.
    std::vector<float> run(const std::vector<float>& x, float left, float right) {
        gains[0]->setGain(left);
        gains[1]->setGain(right);
        source->push(x);
        lsf->process();
        gains[0]->process();
        gains[1]->process();
        std::vector<float> y = limiters[0]->process()->getRaw();
        const auto r = limiters[1]->process()->getRaw();
        y.insert(y.end(), r.begin(), r.end());
        return y;
    }
};

TEST(Nearfield, LaterProcessedBlocksAreTheInnerChainsSamplesBitForBit) {
    // Ear gains ramping every block, blocks loud enough for the limiters, block lengths changing, bypassed
    // stretches: every processed block after the first is exactly what the chain of nodes gives.
    struct Step {
        size_t length;
        float left;
        float right;
        float level;
        bool bypass;
    };
    const Step steps[] = {{256, 0.5f, 0.2f, 0.3f, false},  {256, 0.6f, 0.1f, 0.3f, false},
                          {256, 1.9f, 1.7f, 0.9f, false},  {256, 1.2f, 2.5f, 0.9f, false},
                          {256, 1.2f, 2.5f, 0.1f, false},  {100, 0.7f, 0.3f, 0.5f, false},
                          {100, 0.8f, 0.3f, 0.5f, false},  {100, 0.8f, 0.3f, 0.5f, true},
                          {100, 0.8f, 0.3f, 0.5f, true},   {100, 0.4f, 0.9f, 0.5f, false},
                          {100, 0.5f, 0.9f, 0.5f, false},  {1, 3.0f, 0.1f, 1.0f, false},
                          {1, 0.2f, 0.1f, 1.0f, false},    {1024, 0.2f, 0.6f, 0.8f, false},
                          {1024, 0.3f, 0.6f, 0.8f, false}, {1024, 0.3f, 0.6f, 0.8f, false}};
    EffectRig<Nearfield> rig;
    ReferenceEars reference;
    bool processedBefore = false;
    uint32_t seed = 11;
    for (const Step& step : steps) {
        const auto x = scaled(noise(step.length, seed++), step.level);
        rig.set("left_gain", step.left);
        rig.set("right_gain", step.right);
        const auto out = rig.run(x, step.bypass);
        // The chain runs in every processed block and in the first bypassed one.
        if (!step.bypass || processedBefore) {
            const auto want = reference.run(x, step.left, step.right);
            if (!step.bypass && processedBefore) {
                ASSERT_EQ(out->getRaw(), want) << step.length << " " << step.left;
            }
        }
        processedBefore = !step.bypass;
    }
}

}  // namespace
}  // namespace tolv::effects
