#include "Engine/renderer/ambi_encoder_effect_rvb_off.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using testing::constantFrame;
using testing::Pools;
using tolv::proc::FrameMap;

constexpr float U = UNSET_POSE_VALUE;

struct AngleCase {
    const char* name;
    std::array<float, 3> source;
    std::array<float, 3> listener;
    std::array<float, 4> rotation;
    float theta;
    float phi;
};

TEST(AmbiEncoderEffectRvbOff, DirectionIsTheSourceAsTheListenerSeesIt) {
    const float h = std::sqrt(0.5f);
    const std::vector<AngleCase> cases = {
        {"no position", {U, U, U}, {0, 0, 0}, {0, 0, 0, 1}, -1.0f, -1.0f},
        {"ahead", {0, 0, 2}, {0, 0, 0}, {0, 0, 0, 1}, 0.0f, 0.0f},
        {"to the left", {-3, 0, 0}, {0, 0, 0}, {0, 0, 0, 1}, 90.0f, 0.0f},
        {"to the right", {3, 0, 0}, {0, 0, 0}, {0, 0, 0, 1}, 270.0f, 0.0f},
        {"behind a displaced listener", {1, 0, -4}, {1, 0, 1}, {0, 0, 0, 1}, 180.0f, 0.0f},
        {"above", {0, 2, 0}, {0, 0, 0}, {0, 0, 0, 1}, 270.0f, 90.0f},
        {"ahead of a listener turned a quarter", {0, 0, 2}, {0, 0, 0}, {0, h, 0, h}, 90.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SourceMeta source;
        const float p[3] = {c.source[0], c.source[1], c.source[2]};
        source.setSourcePos(p);
        ListenerMeta listener;
        const float l[3] = {c.listener[0], c.listener[1], c.listener[2]};
        const float r[4] = {c.rotation[0], c.rotation[1], c.rotation[2], c.rotation[3]};
        listener.setListenerPos(l);
        listener.setListenerRot(r);
        float theta = 0.0f;
        float phi = 0.0f;
        AmbiEncoderEffectRvbOff::getAngleData(source, listener, theta, phi);
        EXPECT_NEAR(theta, c.theta, 1e-3f) << c.name;
        EXPECT_NEAR(phi, c.phi, 1e-3f) << c.name;
    }
}

// What the encoder made of a mono block: nothing, the block copied into every channel (bypassed), or an encoding.
enum class Outcome { LeftOut, Copied, Encoded };

Outcome outcome(const FrameMap& out, int id, float value) {
    const auto it = out.find(id);
    if (it == out.end()) return Outcome::LeftOut;
    const auto& raw = it->second->getRaw();
    EXPECT_EQ(raw.size(), 16u * 8u);
    for (float v : raw) {
        if (v != value) return Outcome::Encoded;
    }
    return Outcome::Copied;
}

struct SwitchStep {
    bool spatializer;
    bool roomEnable;
    Outcome expected;
};

TEST(AmbiEncoderEffectRvbOff, EncodesThroughTheSwitchBlockThenRunsBypassed) {
    const std::vector<SwitchStep> steps = {
        {true, false, Outcome::Encoded},   // new and spatialised
        {false, false, Outcome::Encoded},  // the switch block is still encoded, for the mixer's fade
        {false, false, Outcome::Copied},   // off: bypassed
        {false, true, Outcome::LeftOut},   // off while its reverb switch changes: left out for the block
        {false, true, Outcome::Copied},
        {true, true, Outcome::Encoded},
        {true, true, Outcome::Encoded},
    };
    Pools pools;
    pools.placeListener({0, 0, 0});
    auto& source = pools.source(4, {1, 0, 2});
    AmbiEncoderEffectRvbOff stage;
    const FrameMap frames = {{4, constantFrame(1, 8, 0.5f)}};
    for (size_t k = 0; k < steps.size(); ++k) {
        source.setState(SPATIALIZER_ENABLE, steps[k].spatializer);
        source.setState(SOURCE_ROOM_ENABLE, steps[k].roomEnable);
        stage.process(frames, pools.get());
        EXPECT_EQ(outcome(stage.getOutput(), 4, 0.5f), steps[k].expected) << "block " << k;
    }
}

TEST(AmbiEncoderEffectRvbOff, LeavesOutSourcesWithoutMetaUnlessThereIsNoListener) {
    const FrameMap frames = {{1, constantFrame(1, 8, 0.5f)}, {2, constantFrame(1, 8, 0.25f)}};
    Pools pools;
    pools.source(1, {0, 0, 2});
    AmbiEncoderEffectRvbOff stage;
    stage.process(frames, pools.get());  // no listener yet: every frame runs through its path as it stands
    EXPECT_EQ(stage.getOutput().size(), 2u);

    pools.placeListener({0, 0, 0});
    stage.process(frames, pools.get());
    EXPECT_EQ(outcome(stage.getOutput(), 1, 0.5f), Outcome::Encoded);
    EXPECT_EQ(outcome(stage.getOutput(), 2, 0.25f), Outcome::LeftOut);
}

TEST(AmbiEncoderEffectRvbOff, ReleasedIdStartsWithoutItsPredecessorsSwitch) {
    Pools pools;
    pools.placeListener({0, 0, 0});
    const FrameMap frames = {{3, constantFrame(1, 8, 0.5f)}};
    AmbiEncoderEffectRvbOff stage;
    pools.source(3, {0, 0, 2}, true);
    stage.process(frames, pools.get());

    // A new object under the same id, with its spatializer off: nothing to fade, bypassed at once.
    stage.release(3);
    pools.sources->get(3)->setState(SPATIALIZER_ENABLE, false);
    stage.process(frames, pools.get());
    EXPECT_EQ(outcome(stage.getOutput(), 3, 0.5f), Outcome::Copied);
}

// A released id's next path encodes afresh: its first block ramps from straight ahead as a new stage's does, not on
// from the direction its predecessor held, and another id that takes a path in the same block is encoded in its own
// direction by its own encoder.
TEST(AmbiEncoderEffectRvbOff, ReleasedIdEncodesWithAFreshEncoder) {
    Pools pools;
    pools.placeListener({0, 0, 0});
    pools.source(3, {-2, 0, 0});
    const FrameMap alone = {{3, constantFrame(1, 8, 0.5f)}};
    AmbiEncoderEffectRvbOff fresh;
    fresh.process(alone, pools.get());
    const std::vector<float> firstBlock = fresh.getOutput().at(3)->getRaw();

    AmbiEncoderEffectRvbOff stage;
    stage.process(alone, pools.get());
    stage.process(alone, pools.get());
    ASSERT_NE(stage.getOutput().at(3)->getRaw(), firstBlock) << "the direction holds from the second block on";
    stage.release(3);
    pools.source(2, {2, 0, 0});
    const FrameMap both = {{2, constantFrame(1, 8, 0.5f)}, {3, constantFrame(1, 8, 0.5f)}};
    stage.process(both, pools.get());
    EXPECT_EQ(stage.getOutput().at(3)->getRaw(), firstBlock);
    EXPECT_NE(stage.getOutput().at(2)->getRaw(), firstBlock);
}

}  // namespace
}  // namespace tavonuma
