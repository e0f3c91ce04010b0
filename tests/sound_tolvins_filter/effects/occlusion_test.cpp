/*
 * Tests the Occlusion effect through EffectRig. It checks which direct gain is in force after a
 * sequence of keys, and that absorb switches between the plain-gain path and the direct-plus-cover
 * mix. It also checks that a sample-rate change keeps the gains, that the cover path matches a
 * separate high-shelf-then-low-pass BiQuadFilter chain, and how entry and exit blocks blend.
 * steadyGain first runs two warm-up blocks, so the entry blend and the gain filter's first-block
 * ramp are over before any gain is measured.
 */
#include "effects/occlusion.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "effect_rig.h"
#include "filters/biquad_filter.h"

namespace tolv::effects {
namespace {

using testing::blendWeights;
using testing::EffectRig;
using testing::noise;
using testing::scaled;

// Samples per block in every test here; the ramps below step over kN - 1 intervals.
constexpr size_t kN = 32;

// The gain of the steady output relative to the input, with unfiltered cover path (no shelf or low-pass set).
float steadyGain(EffectRig<Occlusion>& rig) {
    // Two warm-up blocks: the first is the entry cross-fade with the gain filter ramping from 0,
    // and the second is the ramp towards the gain just set. Only the third block is steady.
    rig.run(noise(kN, 1));
    rig.run(noise(kN, 2));
    const auto x = noise(kN, 3);
    const auto y = rig.samples(x);
    // The gain is taken as the ratio at the first sample, so that sample of seed 3 must be
    // non-zero.
    float g = y[0] / x[0];
    // Every sample must be the input times one constant, which holds only when the cover path adds
    // no filtering.
    for (size_t i = 0; i < kN; ++i) EXPECT_NEAR(y[i], x[i] * g, 1e-5f) << i;
    return g;
}

TEST(Occlusion, LaterOfFreeGainAndDrywetSetsTheDirectGainAndAModeSwitchRestoresItsOwnGain) {
    using Keys = std::vector<std::pair<const char*, float>>;
    struct Case {
        const char* what;
        Keys keys;
        float gain;
    };
    const Case cases[] = {
        {"defaults: direct 1, cover 0", {}, 1.0f},
        {"drywet splits cover and direct", {{"absorb", 0.0f}, {"drywet", 0.3f}, {"lf_gain", 0.0f}}, 0.7f},
        {"lf_gain scales the cover share", {{"drywet", 0.3f}, {"lf_gain", 2.0f}}, 1.3f},
        {"free_gain then drywet", {{"absorb", 1.0f}, {"free_gain", 0.2f}, {"drywet", 0.4f}}, 0.6f},
        {"drywet then free_gain", {{"absorb", 1.0f}, {"drywet", 0.4f}, {"free_gain", 0.2f}}, 0.2f},
        {"absorb 0.5 selects the plain gain", {{"absorb", 0.5f}, {"free_gain", 0.3f}}, 0.3f},
        {"absorb not a number selects the plain gain",
         {{"absorb", std::numeric_limits<float>::quiet_NaN()}, {"free_gain", 0.3f}},
         0.3f},
        {"absorb 0.49 mixes both paths", {{"drywet", 0.5f}, {"lf_gain", 0.0f}, {"absorb", 0.49f}}, 0.5f},
        {"switching to the plain gain and back restores it",
         {{"absorb", 1.0f},
          {"free_gain", 0.5f},
          {"absorb", 0.0f},
          {"drywet", 0.3f},
          {"absorb", 1.0f},
          {"free_gain", 0.5f}},
         0.5f},
        {"switching back to the mix restores its direct share",
         {{"absorb", 0.0f},
          {"drywet", 0.4f},
          {"lf_gain", 0.0f},
          {"absorb", 1.0f},
          {"free_gain", 0.9f},
          {"absorb", 0.0f},
          {"drywet", 0.4f}},
         0.6f},
    };
    for (const Case& c : cases) {
        EffectRig<Occlusion> rig;
        // The byte count 5 is passed with each key, and setParam must answer with that same count.
        for (const auto& [key, value] : c.keys) EXPECT_EQ(rig.fx->setParam(key, &value, 5), 5u) << c.what;
        EXPECT_NEAR(steadyGain(rig), c.gain, 1e-6f) << c.what;
    }
}

TEST(Occlusion, RateChangeKeepsTheGainsInForce) {
    EffectRig<Occlusion> rig;
    rig.set("drywet", 0.3f);
    rig.set("lf_gain", 0.0f);
    // After the rate change, the unchanged drywet must still yield a direct share of 0.7.
    rig.fx->setSampleRate(44100);
    rig.set("drywet", 0.3f);  // unchanged: hands nothing on
    EXPECT_NEAR(steadyGain(rig), 0.7f, 1e-6f);
}

// With drywet 1 all of the output comes through the cover path, so after the entry block it must
// match the reference chain sample for sample within 1e-6.
TEST(Occlusion, CoverPathIsTheHighShelfThenTheLowPass) {
    EffectRig<Occlusion> rig;
    rig.set("absorb", 0.0f);
    rig.set("drywet", 1.0f);  // all of the sound through the cover path
    rig.set("hsf_gain", -6.0f);
    rig.set("hsf_freq", 2000.0f);
    rig.set("hsf_q", 0.9f);
    rig.set("lpf_freq", 4000.0f);
    rig.set("lpf_q", 0.6f);
    EXPECT_EQ(rig.get("hsf_gain"), -6.0f);
    EXPECT_EQ(rig.get("lpf_q"), 0.6f);

    auto source = std::make_shared<tolv::testing::BlockSource>();
    auto hsf = std::make_shared<filters::BiQuadFilter>("hsf");
    auto lpf = std::make_shared<filters::BiQuadFilter>("lpf");
    source->connect(hsf);
    hsf->connect(lpf);
    // The reference filters run at 48000 Hz, so their coefficients are designed for that rate.
    hsf->setSampleRate(48000);
    lpf->setSampleRate(48000);
    // Each Param holds gain, corner frequency and q in that order. The low-pass gain is 0 dB.
    const filters::BiQuadFilter::Param shelf{-6.0f, 2000.0f, 0.9f}, lowPass{0.0f, 4000.0f, 0.6f};
    hsf->setParam("high_shelving", &shelf, 3);
    lpf->setParam("low_pass", &lowPass, 3);

    for (unsigned block = 0; block < 4; ++block) {
        const auto x = noise(kN, block + 1);
        const auto y = rig.samples(x);
        source->push(x);
        hsf->process();
        const auto ref = lpf->process()->getRaw();
        // Block 0 is the entry cross-fade, so it cannot equal the reference chain.
        if (block == 0) continue;  // the entry block blends in
        for (size_t i = 0; i < kN; ++i) EXPECT_NEAR(y[i], ref[i], 1e-6f) << block << " @" << i;
    }
}

TEST(Occlusion, EntryBlendMeetsTheGainFiltersOwnRampAndTheExitFadesToADryCopy) {
    EffectRig<Occlusion> rig;
    // w[i] is the effect's cross-fade weight per sample.
    const auto w = blendWeights(kN);
    // Mixing path with the reset gains: the direct gain ramps in from 0 inside the effect's cross-fade, a dip to
    // three quarters at mid-block.
    auto x = noise(kN, 1);
    auto out = rig.run(x);
    for (size_t i = 0; i < kN; ++i) {
        // The ramp runs from 0 at i = 0 to exactly 1 at i = kN - 1.
        const float ramp = static_cast<float>(i) / static_cast<float>(kN - 1);
        EXPECT_NEAR(out->getRaw()[i], x[i] * (1 - w[i] + w[i] * ramp), 1e-6f) << i;
    }
    rig.set("drywet", 0.5f);
    rig.set("lf_gain", 0.0f);
    rig.run(noise(kN, 2));
    x = noise(kN, 3);
    // The first bypassed block fades from processed to dry: the dry weight w[i] rises while the
    // 0.5 direct gain fades out.
    out = rig.run(x, true);
    // The effect still publishes a frame of its own, not the input frame itself.
    ASSERT_NE(out, rig.input());
    for (size_t i = 0; i < kN; ++i) EXPECT_NEAR(out->getRaw()[i], w[i] * x[i] + (1 - w[i]) * 0.5f * x[i], 1e-6f);
    x = noise(kN, 4);
    out = rig.run(x, true);
    ASSERT_NE(out, rig.input());
    // The second bypassed block is an exact dry copy, still in the effect's own frame.
    EXPECT_EQ(out->getRaw(), x);

    // The plain-gain path has no cross-fade: after a bypass its gain filter ramps in from silence.
    rig.set("absorb", 1.0f);
    rig.set("free_gain", 0.8f);
    x = noise(kN, 5);
    out = rig.run(x);
    for (size_t i = 0; i < kN; ++i) {
        // The plain gain ramps from silence to 0.8 over the block: 0 at the first sample and 0.8
        // at the last.
        const float ramp = 0.8f * static_cast<float>(i) / static_cast<float>(kN - 1);
        EXPECT_NEAR(out->getRaw()[i], x[i] * ramp, 1e-6f) << i;
    }
    x = noise(kN, 6);
    out = rig.run(x, true);
    // The exit block after the plain-gain path blends towards dry just as the mixing path does.
    for (size_t i = 0; i < kN; ++i) EXPECT_NEAR(out->getRaw()[i], w[i] * x[i] + (1 - w[i]) * 0.8f * x[i], 1e-6f);
    x = noise(kN, 7);
    out = rig.run(x, true);
    ASSERT_NE(out, rig.input());
    EXPECT_EQ(out->getRaw(), x);
}

}  // namespace
}  // namespace tolv::effects
