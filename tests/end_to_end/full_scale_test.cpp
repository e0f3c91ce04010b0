// The watermark is written after the limiter and can lift a peak past it. Over loud material this measures how
// far the marked signal goes past the limiter's ceiling and how often the engine's last clamp holds a sample to
// full scale, and checks that the output stays within full scale and still carries its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/tavonuma_engine_impl.h"
#include "decoder_library/test_files.h"
#include "engine_host.h"
#include "filters/drc.h"
#include "kestrum_dll.h"

namespace zentaro::e2e {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameLen = 1024;
constexpr const char* kText = "LOUD2024";

// The product's engine, with the last stage's frame (the marked signal before the final clamp) in view.
class MeasuredEngine : public tavonuma::TavonumaEngineImpl {
public:
    MeasuredEngine() : TavonumaEngineImpl(kRate, kFrameLen) { buildPath(); }
    const std::vector<float>& marked() const {
        static const std::vector<float> none;
        const auto map = rendererList_.back().renderer->getOutput();
        const auto it = map.find(0);
        return it == map.end() ? none : it->second->getRaw();
    }
};

struct Figures {
    float largestMarked = 0.0f;  // largest magnitude before the clamp
    uint64_t clamped = 0;        // samples the clamp held to full scale
    size_t samples = 0;          // output samples (both channels)
    bool withinFullScale = true;
    int decoded = -1;
};

// Four loud sources of `signal` around the listener, each 6 dB up and the master 6 dB up, the listener carrying
// kText; `seconds` of it rendered, measured and decoded from a 16-bit recording.
Figures renderLoud(const std::vector<float>& signal, double seconds) {
    MeasuredEngine engine;
    engine.createListener();
    tavonuma::ListenerProp listener;
    listener.gain = 6.0f;
    listener.watermarkEnable = 1;
    listener.watermarkString = kText;
    engine.getListener(0)->setParam(-1, &listener);
    std::vector<int> ids;
    for (int k = 0; k < 4; ++k) {
        const int id = engine.createSource(1);
        engine.getSource(id)->setParam(kSourceGain, 6.0f);
        placeAt(*engine.getSource(id), 30.0 + 90.0 * k, 2.0);
        ids.push_back(id);
    }

    Figures f;
    const auto blocks = static_cast<size_t>(seconds * kRate) / kFrameLen;
    std::vector<float> out(2 * kFrameLen * blocks);
    for (size_t b = 0; b < blocks; ++b) {
        for (size_t k = 0; k < ids.size(); ++k) {
            // Each source plays the material from its own point, so they do not add up coherently.
            const size_t start = (b * kFrameLen + k * signal.size() / 4) % (signal.size() - kFrameLen);
            engine.fillInputData(ids[k], signal.data() + start, kFrameLen, 1);
            engine.updateSourceCount(ids[k]);
        }
        float* block = out.data() + 2 * kFrameLen * b;
        engine.getEngineOut(block, kFrameLen);
        for (float x : engine.marked()) f.largestMarked = std::max(f.largestMarked, std::fabs(x));
        for (size_t i = 0; i < 2 * kFrameLen; ++i) f.withinFullScale &= std::fabs(block[i]) <= 1.0f;
    }
    f.clamped = engine.clampedSampleCount();
    f.samples = out.size();

    kestrum::test::TempDir dir;
    const std::string path = dir.file("loud.wav");
    kestrum::test::writeBytes(path, kestrum::test::pcm16WavFromFloat(out, 2, kRate));
    float decodeSeconds = 0.0f;
    testing::internal::CaptureStdout();
    f.decoded = startDecode(kText, path.c_str(), &decodeSeconds);
    testing::internal::GetCapturedStdout();
    return f;
}

TEST(FullScale, LoudMarkedMaterialStaysWithinFullScaleAndCarriesItsText) {
    struct Material {
        const char* name;
        std::vector<float> signal;
    };
    constexpr size_t n = 4 * kRate;
    const Material materials[] = {
        {"full-scale white noise", noise(n, 5, 1.0f)},
        // As loud as the low tone: at the ears the high tone keeps its level, and over the low tone alone the writer
        // leaves the concentrated frames of a near-pure tone unmarked.
        {"a loud 60 Hz tone with a 3 kHz tone as loud over it",
         [] {
             auto low = sine(n, 0.9f, 60.0, 0, kRate);
             const auto high = sine(n, 0.9f, 3000.0, 0, kRate);
             for (size_t i = 0; i < n; ++i) low[i] += high[i];
             return low;
         }()},
        {"bursts of noise, silence between",
         [] {
             auto v = noise(n, 9, 1.0f);
             for (size_t i = 0; i < n; ++i) v[i] *= (i / (kRate / 8)) % 2 == 0 ? 1.0f : 0.0f;
             return v;
         }()},
    };
    for (const Material& m : materials) {
        const Figures f = renderLoud(m.signal, 5.5);
        const double perMillion = 1e6 * static_cast<double>(f.clamped) / static_cast<double>(f.samples);
        std::printf("%s: largest marked sample %.4f (%.4f past the limiter's ceiling %.2f), clamped %llu of %zu "
                    "samples (%.1f per million), decoded %d\n",
                    m.name, f.largestMarked, f.largestMarked - tolv::filters::Drc::kClip, tolv::filters::Drc::kClip,
                    static_cast<unsigned long long>(f.clamped), f.samples, perMillion, f.decoded);
        RecordProperty(std::string(m.name) + ": largest marked sample", std::to_string(f.largestMarked));
        RecordProperty(std::string(m.name) + ": clamped per million", std::to_string(perMillion));
        EXPECT_TRUE(f.withinFullScale) << m.name;
        // The limiter does the work; the clamp only catches what the watermark adds on top of its ceiling.
        EXPECT_LT(perMillion, 1000.0) << m.name;
        EXPECT_EQ(f.decoded, KESTRUM_DETECTED) << m.name;
    }
}

}  // namespace
}  // namespace zentaro::e2e
