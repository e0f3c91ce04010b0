#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/renderer/engine_mixer_effect.h"
#include "Engine/renderer/reverb_on_mixer_effect.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using testing::constantFrame;
using testing::FixedStage;
using testing::frameOf;
using tolv::proc::FrameMap;

TEST(ReverbOnMixerEffect, EachChannelBlockHoldsTheSumOfTheSends) {
    auto sends = std::make_shared<FixedStage>(FrameMap{{2, frameOf(1, 4, {1, 2, 3, 4})},
                                                       {7, frameOf(1, 4, {10, 20, 30, 40})},
                                                       {9, frameOf(1, 3, {100, 100, 100})},        // too short
                                                       {11, frameOf(2, 4, std::vector<float>(8, 5))}});  // stereo
    ReverbOnMixerEffect mixer(48000, 4, 2);
    ASSERT_TRUE(mixer.addRenderer(sends));
    mixer.process({}, nullptr);
    const FrameMap out = mixer.getOutput();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.at(0)->getChannelCount(), 2u);
    EXPECT_EQ(out.at(0)->getRaw(), (std::vector<float>{11, 22, 33, 44, 11, 22, 33, 44}));

    sends->set({});
    mixer.process({}, nullptr);
    EXPECT_EQ(mixer.getOutput().at(0)->getRaw(), std::vector<float>(8, 0.0f));
}

TEST(EngineMixerEffect, InterleavesTheSummedBranchesAndLeavesOutFramesOfAnotherSize) {
    auto reverb = std::make_shared<FixedStage>(FrameMap{{0, frameOf(2, 3, {1, 2, 3, -1, -2, -3})}});
    auto nearfield = std::make_shared<FixedStage>(FrameMap{{4, frameOf(2, 3, {10, 10, 10, 20, 20, 20})},
                                                           {5, frameOf(2, 2, {9, 9, 9, 9})},
                                                           {6, frameOf(2, 4, std::vector<float>(8, 9))}});
    EngineMixerEffect mixer(48000, 3, 2);
    mixer.addRenderer(reverb);
    mixer.addRenderer(nearfield);
    mixer.process({{0, constantFrame(2, 3, 99.0f)}}, nullptr);  // its input map is not read
    EXPECT_EQ(mixer.getOutput().at(0)->getRaw(), (std::vector<float>{11, 19, 12, 18, 13, 17}));

    reverb->set({{0, frameOf(2, 4, std::vector<float>(8, 1))}});
    nearfield->set({});
    mixer.process({}, nullptr);
    const FrameMap out = mixer.getOutput();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.at(0)->getChannelCount(), 2u);
    EXPECT_EQ(out.at(0)->getBufferLength(), 3u);
    EXPECT_EQ(out.at(0)->getRaw(), std::vector<float>(6, 0.0f));

    EngineMixerEffect empty(48000, 3, 2);
    empty.process({}, nullptr);
    EXPECT_EQ(empty.getOutput().at(0)->getRaw(), std::vector<float>(6, 0.0f));
}

// Both mixers on the same inputs: (stage, mono sends) for the send mixer, stereo branches for the final mixer.
template <class Mixer>
struct MixerKind;
template <>
struct MixerKind<ReverbOnMixerEffect> {
    static std::shared_ptr<tolv::basic::Frame> frame(float v) { return constantFrame(1, 2, v); }
};
template <>
struct MixerKind<EngineMixerEffect> {
    static std::shared_ptr<tolv::basic::Frame> frame(float v) { return constantFrame(2, 2, v); }
};

template <class Mixer>
class MixingStages : public ::testing::Test {};
using MixerTypes = ::testing::Types<ReverbOnMixerEffect, EngineMixerEffect>;
TYPED_TEST_SUITE(MixingStages, MixerTypes);

TYPED_TEST(MixingStages, AddInTheOrderOfAddRendererWhateverTheirAddresses) {
    // 1e8 + 1 rounds back to 1e8 in single precision, so the order of the three additions shows in the sum.
    struct Case {
        std::vector<int> order;
        float expected;
    };
    const std::vector<Case> cases = {{{0, 1, 2}, 0.0f}, {{2, 0, 1}, 1.0f}, {{0, 2, 1}, 1.0f}, {{1, 0, 2}, 0.0f}};
    const float values[3] = {1e8f, 1.0f, -1e8f};
    for (const auto& c : cases) {
        std::vector<std::shared_ptr<FixedStage>> stages;
        for (float v : values) stages.push_back(std::make_shared<FixedStage>(FrameMap{{0, MixerKind<TypeParam>::frame(v)}}));
        TypeParam mixer(48000, 2, 2);
        for (int i : c.order) EXPECT_TRUE(mixer.addRenderer(stages[static_cast<size_t>(i)]));
        EXPECT_FALSE(mixer.addRenderer(stages[0]));  // already in the set
        EXPECT_FALSE(mixer.addRenderer(nullptr));
        EXPECT_EQ(mixer.getInputs().size(), 3u);
        mixer.process({}, nullptr);
        for (float v : mixer.getOutput().at(0)->getRaw()) EXPECT_EQ(v, c.expected);
    }
}

TYPED_TEST(MixingStages, NeverRewriteAFrameTheyHandedOn) {
    auto input = std::make_shared<FixedStage>(FrameMap{{0, MixerKind<TypeParam>::frame(1.0f)}});
    TypeParam mixer(48000, 2, 2);
    mixer.addRenderer(input);
    {
        mixer.process({}, nullptr);
        const auto held = mixer.getOutput().at(0);  // a consumer keeps the first block's frame
        const std::vector<float> first = held->getRaw();
        input->set({{0, MixerKind<TypeParam>::frame(5.0f)}});
        for (int k = 0; k < 3; ++k) {
            mixer.process({}, nullptr);
            EXPECT_NE(mixer.getOutput().at(0), held);
            EXPECT_EQ(held->getRaw(), first);
        }
    }
    // Once nobody else holds them, the mixer keeps to its own frames: no block makes a new one. (A weak pointer
    // keeps a frame's memory, so a new frame could not take the address of an old one.)
    std::vector<std::weak_ptr<const tolv::basic::Frame>> seen;
    for (int k = 0; k < 6; ++k) {
        mixer.process({}, nullptr);
        seen.push_back(mixer.getOutput().at(0));
    }
    for (size_t k = 2; k < seen.size(); ++k) {
        const auto frame = seen[k].lock();
        EXPECT_TRUE(frame == seen[k - 1].lock() || frame == seen[k - 2].lock()) << k;
    }
}

}  // namespace
}  // namespace tavonuma
