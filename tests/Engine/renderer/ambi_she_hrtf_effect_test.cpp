/*
 * Tests the stage that renders 16-channel ambisonic frames to two ears. The checks are: every
 * accepted rate and frame length gives one stereo output equal to the codec rig's direct render;
 * the listener's HRTF set and headset model are applied; and with no listener the decoder's own
 * settings stay. Each case builds fresh Pools and a fresh stage, then feeds blocks in order so the
 * decoder's history carries from one call to the next.
 */
#include "Engine/renderer/ambi_she_hrtf_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "codec/ambisonic_she_hrtf_params.h"
#include "sound_tolvins_filter/codec/codec_rig.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using testing::frameOf;
using testing::noise;
using testing::Pools;
using testing::rms;
using tolv::codec::AmbisonicShe;
using tolv::codec::AmbisonicSheParams;
using tolv::proc::FrameMap;

// A sample rate and the frame length fed to the stage at that rate.
struct RateCase {
    uint32_t rate;
    size_t length;
};

TEST(AmbiSheHrtfEffect, RendersWholeFramesOfEveryAcceptedLength) {
    // The block unit of each rate and a longer multiple of it.
    const std::vector<RateCase> cases = {
        {8000, 64},    {8000, 1024},  {11025, 64},   {11025, 512},  {16000, 128}, {16000, 1024},
        {22050, 128},  {22050, 256},  {24000, 128},  {24000, 512},  {32000, 256}, {32000, 1024},
        {44100, 256},  {44100, 1024}, {48000, 256},  {48000, 2048}, {88200, 512}, {88200, 1024},
        {96000, 512},  {96000, 2048}, {192000, 1024}, {192000, 4096},
    };
    for (const auto& c : cases) {
        Pools pools;
        pools.listener();
        AmbiSheHrtfEffect stage;
        tolv::codec::testing::Rig<AmbisonicShe> reference;
        reference.element->setSampleRate(c.rate);
        // b is the decoder's block length at this rate, used below to measure the last block of
        // each ear.
        const size_t b = AmbisonicSheParams::getFrameLen(c.rate);
        for (uint32_t k = 0; k < 3; ++k) {
            const auto frame = frameOf(16, c.length, noise(16 * c.length, 100 + k), c.rate);
            stage.release(0);  // an object destroyed under the mix's key: the decoder's history stays
            stage.process({{0, frame}}, pools.get());
            const auto out = stage.getOutput();
            ASSERT_EQ(out.size(), 1u) << c.rate;
            const auto& ears = out.at(0)->getRaw();
            ASSERT_EQ(out.at(0)->getChannelCount(), 2u);
            ASSERT_EQ(ears.size(), 2 * c.length) << c.rate << " Hz, " << c.length;
            // The frame passes whole, without delay: as the decoder renders it directly.
            EXPECT_EQ(ears, reference.run(frame)) << c.rate << " Hz, " << c.length << ", block " << k;
            // The last processing block of each ear carries signal.
            for (size_t ear = 0; ear < 2; ++ear) {
                // Output is planar, all left samples then all right samples, so ear 1 starts at
                // c.length and its last block starts b samples before the end.
                const float* tail = ears.data() + ear * c.length + c.length - b;
                // The tail must carry more than 5% of the whole output's RMS, which shows the
                // final block was rendered and not left silent.
                EXPECT_GT(rms(tail, b), 0.05 * rms(ears.data(), ears.size())) << c.rate << " Hz, " << c.length;
            }
        }
    }
}

TEST(AmbiSheHrtfEffect, AppliesTheListenersHrtfSetAndHeadsetModelZeroMeansNoHeadsetFilter) {
    struct Case {
        uint32_t rate;
        size_t length;
        uint32_t hrtf;
        uint32_t headset;
    };
    // Headset 0 is the case with no headset filter; the last case pairs a set and a headset at
    // 8000 Hz with that rate's 64-sample block.
    const std::vector<Case> cases = {{48000, 256, 0, 0}, {48000, 512, 1, 0}, {48000, 256, 0, 2}, {8000, 64, 1, 3}};
    for (const auto& c : cases) {
        Pools pools;
        pools.listener().setHrtfModel(c.hrtf);
        pools.listener().setHeadsetModel(c.headset);
        AmbiSheHrtfEffect stage;
        // stream gathers each channel across all three blocks so the reference decodes the whole
        // signal in one go, while left and right collect the stage's halves block by block.
        std::vector<std::vector<double>> stream(16);
        std::vector<float> left;
        std::vector<float> right;
        for (uint32_t k = 0; k < 3; ++k) {
            const auto samples = noise(16 * c.length, 40 + k);
            for (size_t ch = 0; ch < 16; ++ch)
                for (size_t i = 0; i < c.length; ++i) stream[ch].push_back(samples[ch * c.length + i]);
            stage.process({{0, frameOf(16, c.length, samples, c.rate)}}, pools.get());
            const auto& ears = stage.getOutput().at(0)->getRaw();
            left.insert(left.end(), ears.begin(), ears.begin() + static_cast<std::ptrdiff_t>(c.length));
            right.insert(right.end(), ears.begin() + static_cast<std::ptrdiff_t>(c.length), ears.end());
        }
        const auto [l, r] = tolv::codec::testing::referenceDecode(stream, c.hrtf, c.rate, c.headset);
        double err = 0.0;
        // The error is measured against the reference's peak, and peak starts above zero so a
        // silent reference cannot divide by zero.
        double peak = 1e-30;
        for (size_t i = 0; i < l.size(); ++i) {
            err = std::max({err, std::fabs(l[i] - left[i]), std::fabs(r[i] - right[i])});
            peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
        }
        EXPECT_LT(err / peak, 1e-5) << "set " << c.hrtf << ", headset " << c.headset;
    }
}

TEST(AmbiSheHrtfEffect, WithoutAListenerTheDecoderKeepsItsSettings) {
    // listener() is never called on these pools, so the stage runs with no listener and must match
    // a rig left at its defaults.
    Pools pools;
    AmbiSheHrtfEffect stage;
    const auto frame = frameOf(16, 256, noise(16 * 256, 3));
    stage.process({{0, frame}}, pools.get());
    tolv::codec::testing::Rig<AmbisonicShe> reference;
    ASSERT_EQ(stage.getOutput().size(), 1u);
    EXPECT_EQ(stage.getOutput().at(0)->getRaw(), reference.run(frame));

    // An empty frame map must give an empty output, not the previous block's frame.
    stage.process({}, pools.get());
    EXPECT_TRUE(stage.getOutput().empty());
}

}  // namespace
}  // namespace tavonuma
