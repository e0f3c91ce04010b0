// The effects as the engine runs them: one per source inside the per-source stage template, parameters set
// through the source's path and the path's bypass flag handed to the effect.
#include <gtest/gtest.h>

#include "effect_rig.h"
#include "effects/mono_gain.h"
#include "effects/nearfield.h"
#include "proc/audio_effect.h"

namespace tolv::effects {
namespace {

using proc::FrameMap;
using testing::noise;

// Makes getPath callable from the tests through a public using-declaration, so each source's
// effect can be reached directly.
template <typename T>
class Stage : public proc::AudioEffect<T, 4> {
public:
    using proc::AudioEffect<T, 4>::getPath;
};

// Wraps the samples in a one-channel 48 kHz frame whose buffer length is taken from v.size(), so
// its length matches its samples.
std::shared_ptr<const basic::Frame> mono(const std::vector<float>& v) {
    auto f = basic::Frame::create(1, 48000, v.size());
    f->getRaw() = v;
    return f;
}

TEST(EffectsInStage, EachSourceKeepsItsOwnGainAndABypassedSourcePassesItsFrameOn) {
    Stage<MonoGain> stage;
    const float half = 0.5f;
    for (int block = 0; block < 3; ++block) {
        const FrameMap in = {{1, mono(noise(64, 2 * block + 1))}, {2, mono(noise(64, 2 * block + 2))}};
        for (int id : {1, 2}) stage.getPath(id).setSampleRate(48000);
        EXPECT_EQ(stage.getPath(1).setParam("gain", &half, sizeof half), 4u);
        stage.getPath(1).setBypassed(false);
        stage.getPath(2).setBypassed(true);
        stage.process(in, nullptr);
        const FrameMap out = stage.getOutput();
        ASSERT_EQ(out.size(), 2u);
        // A bypassed source hands on the very frame it got, so the shared pointers compare equal,
        // not just their samples.
        EXPECT_EQ(out.at(2), in.at(2)) << block;
        // Block 0 ramps source 1 in from silence, so only later blocks are an exact 0.5 scaling.
        if (block == 0) continue;  // source 1 ramps in
        for (size_t i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(out.at(1)->getRaw()[i], 0.5f * in.at(1)->getRaw()[i]);
    }
}

TEST(EffectsInStage, NearFieldTurnsEverySourceIntoAStereoFrameThatFadesOutWhenBypassed) {
    Stage<Nearfield> stage;
    const float gain = 0.5f;
    const size_t n = 128;
    for (int block = 0; block < 4; ++block) {
        // Blocks 0 and 1 are processed; blocks 2 and 3 are bypassed.
        const bool bypass = block >= 2;
        const FrameMap in = {{3, mono(testing::scaled(noise(n, block + 1), 0.1f))}};
        auto& path = stage.getPath(3);
        path.setSampleRate(48000);
        path.setBypassed(bypass);
        // The gain is set only while processing, so the bypassed blocks keep the last gain.
        if (!bypass) path.setParam("left_gain", &gain, sizeof gain);
        stage.process(in, nullptr);
        const auto out = stage.getOutput().at(3);
        ASSERT_EQ(out->getChannelCount(), 2u);
        ASSERT_EQ(out->getRaw().size(), 2 * n);
        if (block == 1) {
            EXPECT_GT(testing::maxAbs(out->getRaw()), 0.01f);
        }
        if (block == 2) {
            // Output is planar, left ear first, so index n-1 is the left ear's last sample, which
            // the exit fade brings to zero.
            EXPECT_NEAR(out->getRaw()[n - 1], 0.0f, 1e-6f);  // faded out by the end of the block
        }
        if (block == 3) {
            // Once bypass holds, the near field outputs stereo silence instead of passing its
            // input on.
            for (float v : out->getRaw()) EXPECT_EQ(v, 0.0f);
        }
    }
}

}  // namespace
}  // namespace tolv::effects
