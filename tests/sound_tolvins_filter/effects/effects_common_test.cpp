// What every per-source effect shares: parameter byte counts, blocks of any shape, frames it must not touch, and
// smooth output while its main parameter moves every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "effect_rig.h"
#include "effects/directivity_eq.h"
#include "effects/mono_gain.h"
#include "effects/nearfield.h"
#include "effects/occlusion.h"
#include "effects/sound_decay.h"
#include "effects/stereo_gain.h"
#include "filters/biquad_filter.h"

namespace tolv::effects {
namespace {

using basic::FilterNode;
using basic::Frame;
using testing::maxAbs;
using testing::maxStep;
using testing::noise;
using testing::sine;

template <typename T>
size_t setKey(FilterNode& fx, const std::string& key, T value) {
    return fx.setParam(key, &value, sizeof value);
}

struct Kind {
    const char* name;
    std::function<std::shared_ptr<FilterNode>()> make;
    size_t inChannels;
    size_t outChannels;
    // Sets the effect's main parameter for block k of a run.
    std::function<void(FilterNode&, size_t k)> drive;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"MonoGain", [] { return std::make_shared<MonoGain>("fx"); }, 1, 1,
         [](FilterNode& fx, size_t k) { setKey(fx, "gain", k % 2 ? 0.25f : 1.0f); }},
        {"StereoGain", [] { return std::make_shared<StereoGain>("fx"); }, 2, 2,
         [](FilterNode& fx, size_t k) { setKey(fx, "gain", k % 2 ? 0.25f : 1.0f); }},
        {"DirectivityEq", [] { return std::make_shared<DirectivityEq>("fx"); }, 1, 1,
         [](FilterNode& fx, size_t k) { setKey(fx, "lpf_freq", k % 2 ? 3000.0f : 12000.0f); }},
        {"Occlusion", [] { return std::make_shared<Occlusion>("fx"); }, 1, 1,
         [](FilterNode& fx, size_t k) {
             setKey(fx, "hsf_gain", -6.0f);
             setKey(fx, "hsf_freq", 2000.0f);
             setKey(fx, "lpf_freq", 3000.0f);
             setKey(fx, "drywet", k % 2 ? 0.2f : 0.8f);
         }},
        {"SoundDecay", [] { return std::make_shared<SoundDecay>("fx"); }, 1, 1,
         [](FilterNode& fx, size_t k) {
             setKey(fx, "mode", uint32_t{SoundDecay::DOTSOURCE});
             setKey(fx, "dist", k % 2 ? 4.0f : 1.0f);
         }},
        {"Nearfield", [] { return std::make_shared<Nearfield>("fx"); }, 1, 2,
         [](FilterNode& fx, size_t k) {
             setKey(fx, "left_gain", k % 2 ? 0.2f : 0.8f);
             setKey(fx, "right_gain", k % 2 ? 0.8f : 0.2f);
         }},
    };
    return all;
}

struct Wired {
    std::shared_ptr<tolv::testing::BlockSource> source = std::make_shared<tolv::testing::BlockSource>();
    std::shared_ptr<FilterNode> fx;
    explicit Wired(const Kind& kind) : fx(kind.make()) {
        source->connect(fx);
        fx->setSampleRate(48000);
    }
    std::shared_ptr<const Frame> run(const std::vector<float>& x, size_t channels, bool bypass, size_t rate = 48000) {
        source->push(x, channels, rate);
        fx->setBypassed(bypass);
        return fx->process();
    }
};

TEST(Effects, UnknownKeysChangeNothingAndReturnTheSizeGivenWhileGetParamReturnsZero) {
    for (const Kind& kind : kinds()) {
        auto fx = kind.make();
        const double value = 3.0;
        EXPECT_EQ(fx->setParam("no_such_key", &value, 7), 7u) << kind.name;
        double out = 0.0;
        EXPECT_EQ(fx->getParam("no_such_key", &out), 0u) << kind.name;
        EXPECT_EQ(out, 0.0) << kind.name;
        EXPECT_EQ(fx->getParam("gain_", &out), 0u) << kind.name;  // keys are whole strings
    }
}

TEST(Effects, KnownKeysReturnTheirByteCountsAndReadNoValueTooShortToHoldThem) {
    struct Case {
        const char* kind;
        const char* key;
        size_t size;
        size_t returned;
        bool read;  // a value shorter than 4 bytes is never read
    };
    // The gain effects and the near field answer with what they read, the others with the size they were given.
    const Case cases[] = {
        {"MonoGain", "gain", 8, 4, true},          {"MonoGain", "gain", 2, 0, false},
        {"StereoGain", "gain", 4, 4, true},        {"StereoGain", "gain", 3, 0, false},
        {"DirectivityEq", "lpf_freq", 8, 8, true}, {"DirectivityEq", "lpf_freq", 2, 2, false},
        {"Occlusion", "drywet", 8, 8, true},       {"Occlusion", "free_gain", 2, 2, false},
        {"SoundDecay", "min_db", 8, 8, true},      {"SoundDecay", "dist", 1, 1, false},
        {"Nearfield", "left_gain", 8, 4, true},    {"Nearfield", "right_gain", 2, 0, false},
    };
    for (const Case& c : cases) {
        const auto& kind = *std::find_if(kinds().begin(), kinds().end(),
                                         [&](const Kind& k) { return std::string(k.name) == c.kind; });
        auto fx = kind.make();
        const float v[2] = {0.75f, 0.75f};
        EXPECT_EQ(fx->setParam(c.key, v, c.size), c.returned) << c.kind << " " << c.key << " " << c.size;
        float read = 0.0f;
        EXPECT_EQ(fx->getParam(c.key, &read), 4u) << c.kind << " " << c.key;
        EXPECT_EQ(read == 0.75f, c.read) << c.kind << " " << c.key << " " << c.size;
    }
}

TEST(Effects, BlocksOfAnyLengthAndRateGiveOutputsOfTheirShape) {
    struct Block {
        size_t length;
        bool bypass;
        size_t rate;
    };
    // Longer after shorter in every state, one-sample and empty blocks, and a change of rate.
    const Block blocks[] = {{16, false, 48000},  {1024, false, 48000}, {16, true, 48000},    {2048, true, 48000},
                            {8, false, 48000},   {1, false, 48000},    {1, true, 48000},     {4096, false, 44100},
                            {0, false, 44100},   {512, true, 44100},   {3000, false, 44100}, {3000, true, 44100},
                            {5000, true, 48000}, {64, false, 48000}};
    for (const Kind& kind : kinds()) {
        Wired w(kind);
        size_t k = 0;
        for (const Block& b : blocks) {
            kind.drive(*w.fx, k++);
            const auto x = noise(b.length * kind.inChannels, static_cast<unsigned>(k));
            const auto out = w.run(x, kind.inChannels, b.bypass, b.rate);
            ASSERT_TRUE(out) << kind.name;
            EXPECT_EQ(out->getBufferLength(), b.length) << kind.name << " block " << k;
            EXPECT_EQ(out->getSamplingRate(), b.rate) << kind.name << " block " << k;
            ASSERT_EQ(out->getRaw().size(), b.length * kind.outChannels) << kind.name << " block " << k;
            for (float v : out->getRaw()) ASSERT_TRUE(std::isfinite(v)) << kind.name << " block " << k;
        }
    }
}

TEST(Effects, NeverWriteIntoTheFrameTheyWereHanded) {
    for (const Kind& kind : kinds()) {
        Wired w(kind);
        std::vector<std::shared_ptr<const Frame>> inputs;
        std::vector<std::vector<float>> copies;
        const bool bypass[] = {false, true, true, false, false, true, false};
        size_t k = 0;
        for (bool b : bypass) {
            kind.drive(*w.fx, k);
            w.run(noise(64 * kind.inChannels, static_cast<unsigned>(++k)), kind.inChannels, b);
            inputs.push_back(w.source->outputBuffer());
            copies.push_back(inputs.back()->getRaw());
        }
        for (size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(inputs[i]->getRaw(), copies[i]) << kind.name << " " << i;
    }
}

// An effect may read a frame it was handed where it lies, but once it stays bypassed it keeps none of the frames
// it read: their owners must be able to see that nobody holds them and reuse them.
TEST(Effects, KeepNoFrameTheyReadOnceTheyStayBypassed) {
    for (const Kind& kind : kinds()) {
        Wired w(kind);
        std::vector<std::weak_ptr<const Frame>> read;
        const bool bypass[] = {false, false, true, true, true};
        size_t k = 0;
        for (bool b : bypass) {
            kind.drive(*w.fx, k);
            w.run(noise(64 * kind.inChannels, static_cast<unsigned>(++k)), kind.inChannels, b);
            read.push_back(w.source->outputBuffer());
        }
        // The last block is passed on as the effect's output; every earlier one must be free. The source holds
        // only its latest frame.
        for (size_t i = 0; i + 1 < read.size(); ++i) EXPECT_TRUE(read[i].expired()) << kind.name << " block " << i;
    }
}

// A sine through each effect while its main parameter jumps every block: the output may move from one sample to
// the next no more than the sine itself does (times the largest gain of the path) plus what the one-block ramp
// of the parameter adds. A step at a block edge would show as a click far above that.
TEST(Effects, OutputStaysSmoothWhileTheMainParameterJumpsEveryBlock) {
    constexpr size_t n = 256;
    constexpr size_t blocks = 24;
    constexpr float amplitude = 0.3f;
    constexpr double freq = 300.0;
    struct Bound {
        const char* kind;
        float pathGain;    // the largest gain of the path at the sine's frequency
        float rampChange;  // the largest change of that gain from one block to the next
    };
    // The low-pass lets a 300 Hz sine through at about unity, but moving its coefficients over a block disturbs
    // the recursion at the start of the block: up to about 1.6 times the sine's own step, far below the step of a
    // discontinuity (the size of the signal itself). The near field's low shelf lifts by at most 9 dB.
    const float shelf = std::pow(10.0f, 9.0f / 20.0f);
    const Bound bounds[] = {{"MonoGain", 1.0f, 0.75f},     {"StereoGain", 1.0f, 0.75f},
                            {"DirectivityEq", 1.7f, 0.0f}, {"Occlusion", 1.0f, 1.2f},
                            {"SoundDecay", 1.0f, 0.75f},   {"Nearfield", 0.8f * shelf, 0.6f * shelf}};
    for (const Kind& kind : kinds()) {
        const Bound& bound = *std::find_if(std::begin(bounds), std::end(bounds),
                                           [&](const Bound& b) { return std::string(b.kind) == kind.name; });
        Wired w(kind);
        std::vector<std::vector<float>> channels(kind.outChannels);
        for (size_t k = 0; k < blocks; ++k) {
            kind.drive(*w.fx, k);
            const auto mono = sine(n, amplitude, freq, k * n);
            std::vector<float> x(n * kind.inChannels);
            for (size_t i = 0; i < n; ++i)
                for (size_t c = 0; c < kind.inChannels; ++c)
                    x[i * kind.inChannels + c] = mono[i] * (c ? -1.0f : 1.0f);
            const auto& y = w.run(x, kind.inChannels, false)->getRaw();
            if (k < 2) continue;  // entry and the first jump are covered by the effects' own tests
            const bool planar = kind.outChannels == 2 && kind.inChannels == 1;
            for (size_t i = 0; i < n; ++i) {
                for (size_t c = 0; c < kind.outChannels; ++c)
                    channels[c].push_back(planar ? y[c * n + i] : y[i * kind.outChannels + c]);
            }
        }
        const float sineStep = maxStep(sine(n * blocks, amplitude, freq));
        const float allowed = sineStep * bound.pathGain + amplitude * bound.rampChange / float(n - 1) + 1e-5f;
        for (size_t c = 0; c < channels.size(); ++c) {
            EXPECT_LE(maxStep(channels[c]), allowed) << kind.name << " channel " << c;
            EXPECT_GT(maxAbs(channels[c]), 0.05f) << kind.name << " channel " << c;  // sound got through
        }
    }
}

}  // namespace
}  // namespace tolv::effects
