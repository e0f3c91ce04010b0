#include "Engine/renderer/delay_effect.h"

#include <gtest/gtest.h>

#include <vector>

#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

struct RateDelay {
    uint32_t rate;
    uint32_t delay;
};
// Half the binaural decoder's block length; a rate it does not serve gets none.
constexpr RateDelay kDelays[] = {{8000, 32},  {11025, 32}, {16000, 64}, {22050, 64},  {24000, 64},  {32000, 128},
                                 {44100, 128}, {48000, 128}, {88200, 256}, {96000, 256}, {192000, 512}, {12345, 0}};

TEST(DelayEffect, EverySourceIsDelayedByHalfTheBinauralBlockOfItsRate) {
    for (const auto& [rate, delay] : kDelays) {
        EXPECT_EQ(DelayEffect::delayFor(rate), delay) << rate;
        Pools pools;
        pools.addSource(0, rate);
        Open<DelayEffect> stage;
        stage.process({{0, mono(std::vector<float>(256, 0.0f), rate)}}, pools.get());
        EXPECT_EQ(stage.getPath(0).getElement()->delay(), delay) << rate;
        EXPECT_FALSE(stage.getPath(0).isBypassed());
    }
}

TEST(DelayEffect, SourcesAtDifferentRatesInOneBlockEachGetTheDelayOfTheirRate) {
    // Rates alternating between neighbouring sources and changing between blocks.
    const uint32_t rates[][4] = {{48000, 48000, 44100, 48000}, {96000, 8000, 8000, 12345}, {48000, 0, 48000, 48000}};
    Pools pools;
    Open<DelayEffect> stage;
    for (const auto& block : rates) {
        tolv::proc::FrameMap frames;
        for (int id = 0; id < 4; ++id) {
            pools.addSource(id, block[id]);
            frames.emplace(id, mono(std::vector<float>(1024, 0.0f), block[id]));
        }
        stage.process(frames, pools.get());
        stage.process(frames, pools.get());  // a delay is taken up to the length of the block before
        for (int id = 0; id < 4; ++id)
            EXPECT_EQ(stage.getPath(id).getElement()->delay(), DelayEffect::delayFor(block[id])) << id << " at " << block[id];
    }
}

TEST(DelayEffect, AnImpulseComesOutExactlyTheDelayLaterWhateverTheFrameLength) {
    // Frame lengths shorter than the delay, equal to it, and longer, including ones that are no power of two.
    for (const auto& [rate, delay] : kDelays) {
        for (const size_t n : {32u, 100u, 256u, 512u, 1024u, 4096u}) {
            Pools pools;
            pools.addSource(5, rate);
            DelayEffect stage;
            const size_t at = 7;
            const size_t total = at + delay + 2 * n;
            std::vector<float> out;
            for (size_t pos = 0; pos < total; pos += n) {
                std::vector<float> block(n, 0.0f);
                if (at >= pos && at < pos + n) block[at - pos] = 1.0f;
                stage.process({{5, mono(block, rate)}}, pools.get());
                const auto& y = stage.getOutput().at(5)->getRaw();
                ASSERT_EQ(y.size(), n);
                out.insert(out.end(), y.begin(), y.end());
            }
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(out[i], i == at + delay ? 1.0f : 0.0f) << rate << " Hz, frames of " << n << ", sample " << i;
            }
        }
    }
}

}  // namespace
}  // namespace tavonuma
