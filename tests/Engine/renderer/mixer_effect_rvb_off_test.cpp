/*
 * Tests the stage that sums spatialised sources into one 16-channel frame under key 0. A source
 * enters the sum only if it has meta, a set position, the frame length of the rest and its
 * spatializer on. A change of SPATIALIZER_ENABLE, a new source and a released id all fade linearly
 * over one block. Output frames already handed on are never written again.
 */
#include "Engine/renderer/mixer_effect_rvb_off.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using testing::constantFrame;
using testing::frameOf;
using testing::noise;
using testing::Pools;
using tolv::proc::FrameMap;

constexpr size_t kChannels = 16;

struct FadeCase {
    const char* name;
    std::vector<bool> before;  // spatializer in the blocks before the switch
    bool after;
};

TEST(MixerEffectRvbOff, ASpatializerSwitchFadesTheSourceOverOneBlock) {
    // "switched off" needs two blocks on first, so the new source's fade-in is over before the
    // switch.
    const std::vector<FadeCase> cases = {{"switched off", {true, true}, false}, {"switched on", {false}, true}};
    for (const size_t length : {size_t{1024}, size_t{64}}) {
        // For L=64, step is 1/63, so a fade-in starts at gain 0 on sample 0 and reaches exactly 1
        // on sample 63.
        const float step = 1.0f / static_cast<float>(length - 1);
        const auto x = noise(kChannels * length, 9);
        const FrameMap frames = {{6, frameOf(kChannels, length, x)}};
        for (const auto& c : cases) {
            Pools pools;
            auto& source = pools.source(6, {0, 0, 1});
            MixerEffectRvbOff stage;
            for (bool on : c.before) {
                source.setState(SPATIALIZER_ENABLE, on);
                stage.process(frames, pools.get());
            }
            source.setState(SPATIALIZER_ENABLE, c.after);
            stage.process(frames, pools.get());
            const auto faded = stage.getOutput().at(0);
            const std::vector<float> fadedCopy = faded->getRaw();
            for (size_t ch = 0; ch < kChannels; ++ch) {
                for (size_t j = 0; j < length; ++j) {
                    const float gain = c.after ? static_cast<float>(j) * step : 1.0f - static_cast<float>(j) * step;
                    ASSERT_NEAR(fadedCopy[ch * length + j], x[ch * length + j] * gain, 1e-6f)
                        << c.name << " L=" << length << " channel " << ch << " sample " << j;
                }
                // The first sample of each channel is checked exactly: it is 0 on a fade-in and
                // the untouched input on a fade-out.
                EXPECT_EQ(fadedCopy[ch * length], c.after ? 0.0f : x[ch * length]) << c.name;
            }

            // The block after the switch is steady: the whole input when on, all zeros when off.
            stage.process(frames, pools.get());
            EXPECT_EQ(stage.getOutput().at(0)->getRaw(), c.after ? x : std::vector<float>(x.size(), 0.0f))
                << c.name;
            EXPECT_EQ(faded->getRaw(), fadedCopy) << c.name << ": a published frame was written again";
        }
    }
}

TEST(MixerEffectRvbOff, SourcesWithoutPositionMetaOrMatchingSizeAddNothing) {
    // A position of UNSET_POSE_VALUE on all three axes marks a source that was never placed.
    const float u = UNSET_POSE_VALUE;
    Pools pools;
    pools.source(1, {0, 0, 1});        // adds its frame
    pools.source(2, {u, u, u});        // no position
    pools.source(4, {0, 0, 1});        // a frame of another size
    pools.source(5, {0, 0, 1}, false); // spatializer off from the start
    const FrameMap frames = {{1, constantFrame(kChannels, 8, 0.5f)},
                             {2, constantFrame(kChannels, 8, 0.25f)},
                             {3, constantFrame(kChannels, 8, 0.125f)},  // no meta
                             {4, constantFrame(kChannels, 4, 2.0f)},
                             {5, constantFrame(kChannels, 8, 4.0f)}};
    MixerEffectRvbOff stage;
    // Checking starts on the next block because source 1 is new and is faded in first.
    stage.process(frames, pools.get());  // source 1 fades in
    for (int k = 0; k < 2; ++k) {
        stage.process(frames, pools.get());
        // Only source 1's 0.5 appears. Source 2 has no position, 3 has no meta, 4 has 4 samples
        // rather than 8, and 5 is off.
        EXPECT_EQ(stage.getOutput().at(0)->getRaw(), std::vector<float>(kChannels * 8, 0.5f)) << k;
    }
    // With no frames at all, the stage publishes no frame at all.
    stage.process({}, pools.get());
    EXPECT_TRUE(stage.getOutput().empty());
}

TEST(MixerEffectRvbOff, OneSampleFramesFadeWithoutDividingByZero) {
    Pools pools;
    auto& source = pools.source(0, {0, 0, 1});
    const FrameMap frames = {{0, constantFrame(kChannels, 1, 0.5f)}};
    MixerEffectRvbOff stage;
    // Each pair is (spatializer on, every sample). With L=1 a fade has no step to take, so the
    // first on block gives 0, the next 0.5, the switch off keeps 0.5, and the following off block
    // gives 0.
    const std::vector<std::pair<bool, float>> blocks = {{true, 0.0f}, {true, 0.5f}, {false, 0.5f}, {false, 0.0f}};
    for (const auto& [on, expected] : blocks) {
        source.setState(SPATIALIZER_ENABLE, on);
        stage.process(frames, pools.get());
        for (float v : stage.getOutput().at(0)->getRaw()) ASSERT_EQ(v, expected);
    }
}

TEST(MixerEffectRvbOff, DirectSoundStaysWholeWhenTheListenersRoomIsEnabled) {
    Pools pools;
    // The source is spatialised with reverb on, and room 0 is created disabled and then marked as
    // the listener's room.
    auto& source = pools.source(0, {0, 0, 1}, true, true);
    auto& room = pools.room(0, {0, 0, 0}, {10, 10, 10}, false);
    room.setState(LISTENER_ROOM, true);
    const auto x = noise(kChannels * 32, 4);
    const FrameMap frames = {{0, frameOf(kChannels, 32, x)}};
    MixerEffectRvbOff stage;
    stage.process(frames, pools.get());  // the fade-in of a new source
    // Even when ROOM_ENABLE is false, each block after the fade-in must equal the input exactly.
    for (bool enabled : {true, true, false, true}) {
        room.setState(ROOM_ENABLE, enabled);
        source.setState(SPATIALIZER_ENABLE, true);
        stage.process(frames, pools.get());
        EXPECT_EQ(stage.getOutput().at(0)->getRaw(), x) << "room enabled " << enabled;
    }
}

TEST(MixerEffectRvbOff, ReleasedIdStartsWithoutItsPredecessorsSwitch) {
    Pools pools;
    pools.source(2, {0, 0, 1});
    const FrameMap frames = {{2, constantFrame(kChannels, 8, 1.0f)}};
    MixerEffectRvbOff stage;
    stage.process(frames, pools.get());
    stage.process(frames, pools.get());
    ASSERT_EQ(stage.getOutput().at(0)->getRaw().front(), 1.0f);

    // A new spatialised object under the same id fades in like any new source.
    stage.release(2);
    stage.process(frames, pools.get());
    EXPECT_EQ(stage.getOutput().at(0)->getRaw().front(), 0.0f);
    EXPECT_NEAR(stage.getOutput().at(0)->getRaw().back(), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace tavonuma
