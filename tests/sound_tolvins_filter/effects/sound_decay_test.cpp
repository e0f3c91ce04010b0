#include "effects/sound_decay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include <limits>

#include "effect_rig.h"

namespace tolv::effects {
namespace {

using basic::Frame;
using testing::blendWeights;
using testing::EffectRig;
using testing::noise;
using testing::scaled;

constexpr size_t kN = 16;
const float kUnset = std::numeric_limits<float>::quiet_NaN();

TEST(SoundDecay, GainFollowsTheDecayLawOfEachMode) {
    struct Case {
        const char* what;
        uint32_t mode;
        float dist;
        float minDist, maxDist, minDb;  // NaN: left at its default
        float gain;
        float tolerance;
    };
    const float floorDefault = 10.0f * std::pow(10.0f, -96.0f / 20.0f);
    const Case cases[] = {
        {"inverse law at 2", SoundDecay::DOTSOURCE, 2.0f, kUnset, kUnset, kUnset, 0.5f, 0.0f},
        {"inverse law stops rising at a tenth", SoundDecay::DOTSOURCE, 0.05f, kUnset, kUnset, kUnset, 10.0f, 0.0f},
        {"inverse law at 0", SoundDecay::DOTSOURCE, 0.0f, kUnset, kUnset, kUnset, 10.0f, 0.0f},
        {"inverse law at a negative distance", SoundDecay::DOTSOURCE, -1.0f, kUnset, kUnset, kUnset, 10.0f, 0.0f},
        {"inverse law floor is ten times the minimum volume", SoundDecay::DOTSOURCE, 1e6f, kUnset, kUnset, kUnset,
         floorDefault, 1e-9f},
        {"inverse law floor follows min_db", SoundDecay::DOTSOURCE, 1000.0f, kUnset, kUnset, -40.0f, 0.1f, 1e-6f},
        {"square-root law at 4", SoundDecay::LINESOURCE, 4.0f, kUnset, kUnset, kUnset, 0.5f, 0.0f},
        {"square-root law tops out at root ten", SoundDecay::LINESOURCE, 0.05f, kUnset, kUnset, kUnset,
         std::sqrt(10.0f), 1e-6f},
        {"linear law before its start", SoundDecay::LINEAR, 0.5f, 1.0f, 11.0f, -20.0f, 1.0f, 0.0f},
        {"linear law half-way", SoundDecay::LINEAR, 6.0f, 1.0f, 11.0f, -20.0f, 0.55f, 1e-6f},
        {"linear law at its end", SoundDecay::LINEAR, 11.0f, 1.0f, 11.0f, -20.0f, 0.1f, 1e-6f},
        {"linear law beyond its end", SoundDecay::LINEAR, 500.0f, 1.0f, 11.0f, -20.0f, 0.1f, 1e-6f},
        {"linear law with an empty span", SoundDecay::LINEAR, 3.0f, 3.0f, 3.0f, -20.0f, 0.1f, 1e-6f},
        {"constant", SoundDecay::CONST, 100.0f, kUnset, kUnset, kUnset, 1.0f, 0.0f},
        {"unknown mode means no attenuation", 7u, 100.0f, kUnset, kUnset, kUnset, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EffectRig<SoundDecay> rig;
        EXPECT_EQ(rig.set("mode", c.mode), 4u);
        EXPECT_EQ(rig.set("dist", c.dist), 4u);
        if (!std::isnan(c.minDist)) rig.set("min_dist", c.minDist);
        if (!std::isnan(c.maxDist)) rig.set("max_dist", c.maxDist);
        if (!std::isnan(c.minDb)) rig.set("min_db", c.minDb);
        EXPECT_NEAR(rig.fx->calEstimatedGain(), c.gain, c.tolerance) << c.what;
        // The audible result: from the second processed block on the input scaled by that gain.
        rig.run(noise(kN));
        const auto x = noise(kN, 2);
        const auto y = rig.samples(x);
        for (size_t i = 0; i < kN; ++i) EXPECT_NEAR(y[i], x[i] * c.gain, 1e-6f) << c.what << " @" << i;
    }
}

TEST(SoundDecay, StartsConstantAndReportsMinDbZeroUntilItIsSet) {
    EffectRig<SoundDecay> rig;
    EXPECT_EQ(rig.fx->calEstimatedGain(), 1.0f);
    EXPECT_EQ(rig.get("min_db"), 0.0f);
    EXPECT_EQ(rig.get("dist"), SoundDecay::MIN_DIST);
    EXPECT_EQ(rig.get("max_dist"), SoundDecay::MAX_DIST);
    uint32_t mode = 99;
    EXPECT_EQ(rig.fx->getParam("mode", &mode), 4u);
    EXPECT_EQ(mode, uint32_t{SoundDecay::CONST});
    EXPECT_EQ(rig.set("min_db", -30.0f), 4u);
    EXPECT_EQ(rig.get("min_db"), -30.0f);
}

TEST(SoundDecay, BlendsIntoAndOutOfTheAttenuationAndPassesTheInputOnWhileBypassed) {
    EffectRig<SoundDecay> rig;
    rig.set("mode", uint32_t{SoundDecay::DOTSOURCE});
    rig.set("dist", 4.0f);
    const auto w = blendWeights(kN);

    // Entry: the dry input cross-fades into the gain filter's output, which on its first block ramps in from 0.
    auto x = noise(kN, 1);
    auto y = rig.samples(x);
    const auto gr = [&](size_t i) { return 0.25f * static_cast<float>(i) / static_cast<float>(kN - 1); };
    for (size_t i = 0; i < kN; ++i) EXPECT_NEAR(y[i], (1 - w[i]) * x[i] + w[i] * x[i] * gr(i), 1e-6f) << i;

    x = noise(kN, 2);
    EXPECT_EQ(rig.samples(x), scaled(x, 0.25f));

    // Exit: back to dry with the gain in force, whatever was set meanwhile.
    rig.set("dist", 1.0f);
    x = noise(kN, 3);
    y = rig.samples(x, true);
    for (size_t i = 0; i < kN; ++i) EXPECT_NEAR(y[i], w[i] * x[i] + (1 - w[i]) * 0.25f * x[i], 1e-6f) << i;

    const auto out = rig.run(noise(kN, 4), true);
    EXPECT_EQ(out, rig.input());

    // Re-entry: the gain filter ramps from the gain it kept to the new one, inside the cross-fade.
    x = noise(kN, 5);
    y = rig.samples(x);
    for (size_t i = 0; i < kN; ++i) {
        const float g = 0.25f + 0.75f * static_cast<float>(i) / static_cast<float>(kN - 1);
        EXPECT_NEAR(y[i], (1 - w[i]) * x[i] + w[i] * x[i] * g, 1e-6f) << i;
    }
}


TEST(SoundDecay, HoldsNoInputOfAnEarlierBlockWhileProcessing) {
    // Whether a block runs the inner gain filter (the first after a bypass) or is written straight into the
    // output, the frames of the blocks before are let go; a bypass in between changes nothing.
    EffectRig<SoundDecay> rig;
    std::vector<std::weak_ptr<const Frame>> read;
    const bool bypass[] = {false, false, false, true, false, false};
    for (size_t b = 0; b < std::size(bypass); ++b) {
        rig.set("dist", 2.0f + static_cast<float>(b));
        rig.run(noise(64, static_cast<unsigned>(b + 1)), bypass[b]);
        read.push_back(rig.source->outputBuffer());
    }
    for (size_t i = 0; i + 1 < read.size(); ++i) EXPECT_TRUE(read[i].expired()) << "block " << i;
}

}  // namespace
}  // namespace tolv::effects
