#include "effects/mono_gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include <functional>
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

// The dry input ramped by the effect's own arithmetic from `from` to `to`.
std::vector<float> ownRamp(const std::vector<float>& x, float from, float to) {
    std::vector<float> y(x.size());
    const float step = (to - from) / static_cast<float>(x.size() - 1);
    float s = 0.0f;
    y[0] = x[0] * from;
    for (size_t i = 1; i < x.size(); ++i) {
        s += step;
        y[i] = x[i] * (from + s);
    }
    return y;
}

std::vector<float> fadeToDry(const std::vector<float>& x, const std::vector<float>& g) {
    const auto w = blendWeights(x.size());
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) y[i] = w[i] * x[i] + (1.0f - w[i]) * g[i];
    return y;
}

TEST(MonoGain, RampsInFromTheGainBeforeFadesOutOnBypassAndPassesTheInputOnWhileBypassed) {
    struct Step {
        const char* what;
        float gain;  // NaN: not set in this block
        bool bypass;
        std::function<std::vector<float>(const std::vector<float>&)> expected;  // null: the input frame itself
    };
    const float unset = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Step> steps = {
        {"first block ramps from silence", 0.5f, false, [](auto& x) { return ownRamp(x, 0.0f, 0.5f); }},
        {"steady block is the gain", 0.5f, false, [](auto& x) { return scaled(x, 0.5f); }},
        {"new gain ramps inside the gain filter", 0.25f, false, [](auto& x) { return ownRamp(x, 0.5f, 0.25f); }},
        {"first bypassed block fades to dry", unset, true, [](auto& x) { return fadeToDry(x, scaled(x, 0.25f)); }},
        {"steady bypass passes the input on", unset, true, nullptr},
        {"resuming ramps from unity", 2.0f, false, [](auto& x) { return ownRamp(x, 1.0f, 2.0f); }},
        {"then the gain filter holds the new gain", 2.0f, false, [](auto& x) { return scaled(x, 2.0f); }},
    };
    EffectRig<MonoGain> rig;
    unsigned seed = 1;
    for (const Step& s : steps) {
        if (!std::isnan(s.gain)) {
            EXPECT_EQ(rig.set("gain", s.gain), 4u) << s.what;
        }
        const auto x = noise(kN, seed++);
        const auto out = rig.run(x, s.bypass);
        if (!s.expected) {
            EXPECT_EQ(out, rig.input()) << s.what;
            continue;
        }
        ASSERT_NE(out, rig.input()) << s.what;
        const auto want = s.expected(x);
        ASSERT_EQ(out->getRaw().size(), want.size()) << s.what;
        for (size_t i = 0; i < kN; ++i) EXPECT_NEAR(out->getRaw()[i], want[i], 1e-6f) << s.what << " @" << i;
    }
}

TEST(MonoGain, ZeroGainGivesSilenceAndKeepsTheEntryRampForTheFirstAudibleGain) {
    EffectRig<MonoGain> rig;
    rig.set("gain", 0.0f);
    for (int block = 0; block < 2; ++block) {
        for (float y : rig.samples(noise(kN, 3))) EXPECT_EQ(y, 0.0f);
    }
    rig.set("gain", 1.0f);
    const auto x = noise(kN, 4);
    const auto y = rig.samples(x);
    const auto want = ownRamp(x, 0.0f, 1.0f);
    for (size_t i = 0; i < kN; ++i) EXPECT_NEAR(y[i], want[i], 1e-6f) << i;
}

TEST(MonoGain, ElementsSharingTheirRampGainsGiveTheSamplesEachGivesAlone) {
    // Three elements ramp into the processed state one after the other, block by block, from silence, from unity
    // after a bypass, to gains they share or not, and at a length beyond the room the shared gains were made for:
    // each gives, bit for bit, what a twin that works its ramps out alone gives.
    struct Block {
        float gains[3];
        bool bypass;
        size_t length;
    };
    const Block blocks[] = {
        {{0.5f, 0.5f, 0.25f}, false, kN},  // from silence: two share a ramp, one does not
        {{0.5f, 0.5f, 0.25f}, false, kN}, {{0.5f, 0.5f, 0.25f}, true, kN},
        {{2.0f, 2.0f, 2.0f}, false, kN},                                        // from unity, all alike
        {{2.0f, 2.0f, 2.0f}, true, kN},   {{0.5f, 0.5f, 0.5f}, false, 4 * kN},  // longer than the room made
        {{0.5f, 0.5f, 0.5f}, true, kN},   {{0.3f, 0.3f, 0.3f}, false, kN},
    };
    RampGains shared;
    shared.reserve(2 * kN);
    std::vector<EffectRig<MonoGain>> sharing(3), alone(3);
    for (auto& rig : sharing) rig.fx->shareRampGains(&shared);
    unsigned seed = 1;
    for (size_t b = 0; b < std::size(blocks); ++b) {
        const Block& block = blocks[b];
        for (size_t k = 0; k < 3; ++k) {
            const auto x = noise(block.length, seed++);
            sharing[k].set("gain", block.gains[k]);
            alone[k].set("gain", block.gains[k]);
            EXPECT_EQ(sharing[k].samples(x, block.bypass), alone[k].samples(x, block.bypass))
                << "block " << b << ", element " << k;
        }
    }
}

TEST(MonoGain, OneSampleBlockCompletesTheTransitionAtOnce) {
    EffectRig<MonoGain> rig;
    rig.set("gain", 0.5f);
    EXPECT_FLOAT_EQ(rig.samples({0.8f})[0], 0.4f);
    EXPECT_FLOAT_EQ(rig.samples({0.8f})[0], 0.4f);
    EXPECT_FLOAT_EQ(rig.samples({0.8f}, true)[0], 0.8f);
}

TEST(MonoGain, RefusesAGainThatIsNotFinite) {
    EffectRig<MonoGain> rig;
    rig.set("gain", 0.5f);
    EXPECT_EQ(rig.set("gain", std::numeric_limits<float>::infinity()), 0u);
    EXPECT_EQ(rig.set("gain", std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(rig.get("gain"), 0.5f);
    rig.run(noise(kN));
    const auto x = noise(kN, 2);
    EXPECT_EQ(rig.samples(x), scaled(x, 0.5f));
}


TEST(MonoGain, HoldsNoInputOfAnEarlierBlockWhileProcessing) {
    // Whether a block runs the inner gain filter (the first after a bypass) or is written straight into the
    // output, the frames of the blocks before are let go; a bypass in between changes nothing.
    EffectRig<MonoGain> rig;
    std::vector<std::weak_ptr<const Frame>> read;
    const bool bypass[] = {false, false, false, true, false, false};
    for (size_t b = 0; b < std::size(bypass); ++b) {
        rig.set("gain", 0.5f + 0.1f * static_cast<float>(b % 2));
        rig.run(noise(64, static_cast<unsigned>(b + 1)), bypass[b]);
        read.push_back(rig.source->outputBuffer());
    }
    for (size_t i = 0; i + 1 < read.size(); ++i) EXPECT_TRUE(read[i].expired()) << "block " << i;
}

}  // namespace
}  // namespace tolv::effects
