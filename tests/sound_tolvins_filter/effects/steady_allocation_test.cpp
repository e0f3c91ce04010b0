// The audio path allocates only when a block's shape changes: each effect's blocks are counted by the shared
// allocation counter.
#include <gtest/gtest.h>

#include <memory>

#include "allocation_counter.h"
#include "effect_rig.h"
#include "effects/directivity_eq.h"
#include "effects/mono_gain.h"
#include "effects/nearfield.h"
#include "effects/occlusion.h"
#include "effects/reverb_classic.h"
#include "effects/sound_decay.h"
#include "effects/stereo_gain.h"

namespace tolv::effects {
namespace {

using testing::noise;

// Runs blocks of one shape through an effect, alternating processed and bypassed stretches, and counts the
// allocations made inside the effect in blocks that keep the state of the block before, once the first round has
// set its frames up. (Inner filters may make a frame of their own again on the block after their own
// pass-through bypass.)
template <class Effect, class Drive>
tolv::testing::HeapCalls allocationsInSteadyUse(size_t channels, size_t rate, size_t length, Drive drive) {
    auto source = std::make_shared<tolv::testing::BlockSource>();
    auto fx = std::make_shared<Effect>("fx");
    source->holdRecentFrames();
    source->connect(fx);
    fx->setSampleRate(static_cast<uint32_t>(rate));
    const bool bypass[] = {false, false, true, true, false, false, true, false, false, false};
    tolv::testing::HeapCalls counted;
    for (int round = 0; round < 2; ++round) {
        size_t k = 0;
        bool last = bypass[0];
        for (bool b : bypass) {
            source->push(noise(length * channels, static_cast<unsigned>(++k)), channels, rate);
            drive(*fx, k);
            fx->setBypassed(b);
            const auto made = tolv::testing::heapCallsDuring([&] { fx->process(); });
            if (round == 1 && b == last) counted += made;
            last = b;
        }
    }
    return counted;
}

template <typename T>
void set(basic::FilterNode& fx, const char* key, T value) {
    fx.setParam(key, &value, sizeof value);
}

TEST(Effects, AllocateNothingWhileTheBlockShapeStaysTheSameAtAnyRateAndLength) {
    const size_t shapes[][2] = {{44100, 512}, {48000, 1024}, {16000, 160}};
    for (const auto& shape : shapes) {
        const size_t rate = shape[0], n = shape[1];
        EXPECT_EQ(allocationsInSteadyUse<MonoGain>(1, rate, n, [](auto& fx, size_t k) { set(fx, "gain", 0.1f * k); }),
                  tolv::testing::kNoHeapCalls)
            << rate;
        EXPECT_EQ(
            allocationsInSteadyUse<StereoGain>(2, rate, n, [](auto& fx, size_t k) { set(fx, "gain", 0.1f * k); }), tolv::testing::kNoHeapCalls)
            << rate;
        EXPECT_EQ(allocationsInSteadyUse<DirectivityEq>(
                      1, rate, n, [](auto& fx, size_t k) { set(fx, "lpf_freq", 1000.0f + 100.0f * k); }),
                  tolv::testing::kNoHeapCalls)
            << rate;
        EXPECT_EQ(allocationsInSteadyUse<Occlusion>(1, rate, n,
                                                    [](auto& fx, size_t k) {
                                                        set(fx, "absorb", k % 4 == 0 ? 1.0f : 0.0f);
                                                        set(fx, "drywet", 0.1f * k);
                                                        set(fx, "lpf_freq", 1000.0f + 100.0f * k);
                                                    }),
                  tolv::testing::kNoHeapCalls)
            << rate;
        EXPECT_EQ(allocationsInSteadyUse<SoundDecay>(1, rate, n,
                                                     [](auto& fx, size_t k) {
                                                         set(fx, "mode", uint32_t{0});
                                                         set(fx, "dist", 1.0f + k);
                                                     }),
                  tolv::testing::kNoHeapCalls)
            << rate;
        EXPECT_EQ(
            allocationsInSteadyUse<Nearfield>(1, rate, n, [](auto& fx, size_t k) { set(fx, "left_gain", 0.1f * k); }),
            tolv::testing::kNoHeapCalls)
            << rate;
        // The late-reverb stage sends the preset and the level before every block.
        EXPECT_EQ(allocationsInSteadyUse<ReverbClassic>(1, rate, n,
                                                        [](auto& fx, size_t k) {
                                                            set(fx, "preset", int32_t(k % 6));
                                                            set(fx, "fbgain", 0.5f + 0.01f * k);
                                                            set(fx, "lategain", 0.1f * k);
                                                        }),
                  tolv::testing::kNoHeapCalls)
            << rate;
    }
}

TEST(Effects, OcclusionLetsGoAndTakesHoldAgainWithoutAllocatingOnceItHasProcessedTwoBlocks) {
    // The two processed blocks make the frames that take turns as outputs; the first bypass after them is the
    // first time the effect passes its input on.
    for (const float absorb : {0.0f, 1.0f}) {
        for (const size_t n : {256u, 1024u}) {
            testing::EffectRig<Occlusion> rig;
            rig.set("absorb", absorb);
            rig.set("drywet", 0.6f);
            rig.set("free_gain", 0.5f);
            rig.set("hsf_gain", -9.0f);
            rig.source->holdRecentFrames();
            for (unsigned k = 0; k < 2; ++k) rig.run(noise(n, k + 1));
            const bool bypass[] = {true, true, true, true, false, false, true, false, true, true, false, false};
            tolv::testing::HeapCalls made;
            unsigned k = 2;
            for (const bool b : bypass) {
                rig.source->push(noise(n, ++k), 1, 48000);
                rig.fx->setBypassed(b);
                made += tolv::testing::heapCallsDuring([&] { rig.fx->process(); });
            }
            EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << "absorb " << absorb << ", length " << n;
        }
    }
}

}  // namespace
}  // namespace tolv::effects
