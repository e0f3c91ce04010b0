#include "effects/stereo_gain.h"

#include <gtest/gtest.h>

#include "effect_rig.h"

namespace tolv::effects {
namespace {

using testing::blendWeights;
using testing::EffectRig;
using testing::noise;

constexpr size_t kN = 16;  // samples per channel

// The gain filter's ramp from `from` to `to` over a block, as a factor per sample.
std::vector<float> gainRamp(float from, float to) {
    std::vector<float> g(kN);
    const float step = (to - from) / static_cast<float>(kN - 1);
    float acc = 0.0f;
    for (size_t i = 0; i < kN; ++i) {
        if (i > 0) acc += step;
        g[i] = from + acc;
    }
    return g;
}

TEST(StereoGain, CrossFadesBetweenDryAndProcessedOnEveryChangeOfState) {
    // Per block: bypassed or not, and per sample the share w of the processed signal and the gain g applied to it.
    struct Step {
        const char* what;
        bool bypass;
        std::vector<float> w;
        std::vector<float> g;
    };
    const auto rise = blendWeights(kN);
    std::vector<float> fall(kN), one(kN, 1.0f), zero(kN, 0.0f), steady(kN, 0.5f);
    for (size_t i = 0; i < kN; ++i) fall[i] = 1.0f - rise[i];
    const std::vector<Step> steps = {
        // The gain filters ramp in from 0 on their first block, inside the effect's own cross-fade.
        {"entry cross-fades from dry", false, rise, gainRamp(0.0f, 0.5f)},
        {"steady block is the gain", false, one, steady},
        {"exit fades back to dry", true, fall, steady},
        {"steady bypass is a dry copy", true, zero, steady},
        {"re-entry cross-fades to the gain the filters kept", false, rise, steady},
    };
    EffectRig<StereoGain> rig;
    EXPECT_EQ(rig.set("gain", 0.5f), 4u);
    unsigned seed = 1;
    for (const Step& s : steps) {
        const auto x = noise(2 * kN, seed++);
        const auto out = rig.run(x, s.bypass, 2);
        ASSERT_NE(out, rig.input()) << s.what;
        ASSERT_EQ(out->getChannelCount(), 2u);
        ASSERT_EQ(out->getRaw().size(), 2 * kN);
        for (size_t i = 0; i < kN; ++i) {
            for (size_t c = 0; c < 2; ++c) {
                const float dry = x[2 * i + c];
                const float want = (1.0f - s.w[i]) * dry + s.w[i] * s.g[i] * dry;
                EXPECT_NEAR(out->getRaw()[2 * i + c], want, 1e-6f) << s.what << " @" << i << " ch" << c;
            }
        }
    }
    EXPECT_EQ(rig.get("gain"), 0.5f);
}

TEST(StereoGain, OneSampleBlocksEndTheirTransitionAtOnce) {
    EffectRig<StereoGain> rig;
    rig.set("gain", 0.5f);
    // Entry: the processed sample, which the gain filters' own first block still holds at 0.
    EXPECT_EQ(rig.samples({0.8f, -0.4f}, false, 2), (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(rig.samples({0.8f, -0.4f}, false, 2), (std::vector<float>{0.4f, -0.2f}));
    // Exit: the dry sample.
    EXPECT_EQ(rig.samples({0.8f, -0.4f}, true, 2), (std::vector<float>{0.8f, -0.4f}));
}

}  // namespace
}  // namespace tolv::effects
