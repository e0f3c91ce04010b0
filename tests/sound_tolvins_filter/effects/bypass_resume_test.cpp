// Stepping in and out of bypass: an effect that goes bypassed -> processing -> bypassed -> processing, with its
// keys moving all the while (also while bypassed) and the block length changing once, produces exactly the samples
// it always has (a signature of every output sample taken from the effects as they were before their idle blocks
// became free), and a bypassed block past the fade publishes exactly the input's samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effect_rig.h"
#include "effects/directivity_eq.h"
#include "effects/mono_gain.h"
#include "effects/nearfield.h"
#include "effects/occlusion.h"
#include "effects/sound_decay.h"

namespace tolv::effects {
namespace {

using basic::FilterNode;
using basic::Frame;
using testing::noise;

template <typename T>
void setKey(FilterNode& fx, const std::string& key, T value) {
    fx.setParam(key, &value, sizeof value);
}

// FNV-1a over the bits of every sample and the channel count of every block.
struct Signature {
    uint64_t hash = 1469598103934665603ull;
    void add(const void* data, size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    }
    void add(const Frame& frame) {
        const size_t channels = frame.getChannelCount();
        add(&channels, sizeof channels);
        add(frame.getRaw().data(), frame.getRaw().size() * sizeof(float));
    }
};

struct Case {
    const char* name;
    std::function<std::shared_ptr<FilterNode>()> make;
    // Sets the keys for block k; called on every block, bypassed or not.
    std::function<void(FilterNode&, size_t k)> drive;
    // What a bypassed block past the fade publishes: the input's samples, or silence in `outChannels`.
    bool passesInputOn;
    size_t outChannels;
    // The idle blocks in a row after which the input frame itself is handed on, nothing run or copied (0: not
    // looked at, the keys moving while idle).
    size_t idleBeforeHandingOn;
    uint64_t signature;
};

// Bypass flags of the schedule: idle stretches long enough to settle, single processed and single bypassed
// blocks, and a return to processing straight after a long idle stretch.
constexpr bool kBypass[] = {true,  true,  true,  false, false, true,  true, true,  true, false, true,  false,
                            true,  true,  true,  true,  false, false, true, false, true, true,  true,  true,
                            false, false, false, true,  true,  true,  true, false, true, true,  false, false};
constexpr size_t kBlocks = sizeof kBypass / sizeof kBypass[0];
// The block length changes while the effect is bypassed and settled.
size_t lengthOf(size_t k) { return k < 20 ? 64 : 48; }

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"Occlusion filtering by frequency", [] { return std::make_shared<Occlusion>("fx"); },
         [](FilterNode& fx, size_t k) {
             setKey(fx, "absorb", 0.0f);
             setKey(fx, "drywet", k % 3 ? 0.3f : 0.7f);
             setKey(fx, "hsf_gain", k % 4 < 2 ? -6.0f : -9.0f);
             setKey(fx, "hsf_freq", 2000.0f);
             setKey(fx, "lpf_freq", k < 12 ? 3000.0f : 5000.0f);
             setKey(fx, "lf_gain", k % 5 ? 1.0f : 0.5f);
         },
         true, 1, 0, 0x6101cfb711f37168ull},
        {"Occlusion with keys still while idle", [] { return std::make_shared<Occlusion>("fx"); },
         [](FilterNode& fx, size_t k) {
             setKey(fx, "absorb", 0.0f);
             setKey(fx, "hsf_gain", -6.0f);
             setKey(fx, "hsf_freq", 2000.0f);
             setKey(fx, "lpf_freq", 3000.0f);
             setKey(fx, "drywet", kBypass[k] ? 0.4f : (k % 2 ? 0.3f : 0.6f));
         },
         true, 1, 3, 0x450b4460bbff906cull},
        {"Occlusion switching between its two paths", [] { return std::make_shared<Occlusion>("fx"); },
         [](FilterNode& fx, size_t k) {
             setKey(fx, "absorb", (k / 7) % 2 ? 1.0f : 0.0f);
             setKey(fx, "free_gain", k % 2 ? 0.25f : 0.5f);
             setKey(fx, "drywet", 0.5f);
             setKey(fx, "lpf_freq", 4000.0f);
         },
         true, 1, 0, 0x4e4b57b6cba4ce87ull},
        {"SoundDecay", [] { return std::make_shared<SoundDecay>("fx"); },
         [](FilterNode& fx, size_t k) {
             setKey(fx, "mode", uint32_t{SoundDecay::DOTSOURCE});
             setKey(fx, "dist", 1.0f + static_cast<float>(k % 4));
         },
         true, 1, 2, 0xa597c39f12c39e53ull},
        {"DirectivityEq", [] { return std::make_shared<DirectivityEq>("fx"); },
         [](FilterNode& fx, size_t k) { setKey(fx, "lpf_freq", k % 2 ? 3000.0f : 9000.0f); }, true, 1, 2,
         0x0e34f72ed8b0899bull},
        {"MonoGain", [] { return std::make_shared<MonoGain>("fx"); },
         [](FilterNode& fx, size_t k) { setKey(fx, "gain", k % 3 ? 0.25f : 0.75f); }, true, 1, 2,
         0x02789f2dae43304dull},
        {"Nearfield", [] { return std::make_shared<Nearfield>("fx"); },
         [](FilterNode& fx, size_t k) {
             setKey(fx, "left_gain", k % 2 ? 0.2f : 0.8f);
             setKey(fx, "right_gain", k % 3 ? 0.6f : 0.1f);
         },
         false, 2, 0, 0x48dca53a52735620ull},
    };
    return all;
}

TEST(EffectBypass, ResumingAndLeavingGiveTheSamplesTheyAlwaysGaveAndIdleBlocksPublishTheInputOrSilence) {
    for (const Case& c : cases()) {
        auto source = std::make_shared<tolv::testing::BlockSource>();
        auto fx = c.make();
        source->connect(fx);
        fx->setSampleRate(48000);
        Signature signature;
        size_t idle = 0;
        for (size_t k = 0; k < kBlocks; ++k) {
            c.drive(*fx, k);
            source->push(noise(lengthOf(k), static_cast<unsigned>(k + 1)));
            fx->setBypassed(kBypass[k]);
            const auto out = fx->process();
            ASSERT_TRUE(out) << c.name << " block " << k;
            signature.add(*out);
            idle = kBypass[k] ? idle + 1 : 0;
            if (c.idleBeforeHandingOn > 0 && idle >= c.idleBeforeHandingOn) {
                EXPECT_EQ(out, source->outputBuffer()) << c.name << " block " << k;
            }
            const bool fading = k > 0 && !kBypass[k - 1];
            if (!kBypass[k] || fading) continue;
            const auto& x = source->outputBuffer()->getRaw();
            ASSERT_EQ(out->getChannelCount(), c.outChannels) << c.name << " block " << k;
            if (c.passesInputOn) {
                EXPECT_EQ(out->getRaw(), x) << c.name << " block " << k;
            } else {
                EXPECT_EQ(out->getRaw(), std::vector<float>(x.size() * c.outChannels, 0.0f))
                    << c.name << " block " << k;
            }
        }
        EXPECT_EQ(signature.hash, c.signature) << c.name << std::hex << " signature 0x" << signature.hash;
    }
}

}  // namespace
}  // namespace tolv::effects
