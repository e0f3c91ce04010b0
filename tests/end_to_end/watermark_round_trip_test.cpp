// The product's main job, as a host and a user meet it: a scene rendered through the engine's public interface,
// written to a WAV file, carries the listener's watermark text, which the decoder library finds, and no other.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "decoder_library/test_files.h"
#include "engine_host.h"
#include "kestrum_dll.h"

namespace zentaro::e2e {
namespace {

constexpr const char* kText = "ZENTARO1";

// Decodes quietly: the decoder's trace goes to standard output.
int decode(const std::string& text, const std::string& path) {
    float seconds = -1.0f;
    testing::internal::CaptureStdout();
    const int code = startDecode(text.c_str(), path.c_str(), &seconds);
    testing::internal::GetCapturedStdout();
    return code;
}

// Notes of a few partials, retriggered with a decaying envelope: material whose spectrum and level move.
std::vector<float> notes(size_t n, uint32_t rate, double fundamental, double perSecond) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (int k = 1; k <= 6; ++k) v += std::sin(2.0 * M_PI * fundamental * k * t) / k;
        out[i] = static_cast<float>(0.15 * std::exp(-4.0 * std::fmod(t, 1.0 / perSecond)) * v);
    }
    return out;
}

// A listener carrying `text` and four sources on the move: one circling at three units, one crossing in front,
// one passing close by the head with its near field on, one plain (spatializer off) that drifts.
std::vector<float> renderScene(uint32_t rate, uint32_t frameLen, double seconds, const std::string& text) {
    Host host(rate, frameLen);
    EXPECT_TRUE(host.ok());
    if (!host.ok()) return {};
    tavonuma::ListenerProp lp;
    lp.watermarkEnable = 1;
    lp.watermarkString = text;
    host.listener().setParam(-1, &lp);

    const auto len = static_cast<size_t>(seconds * rate);
    const int circling = host.addSource(notes(len, rate, 220.0, 2.0), 0.0f, 0.0f, 3.0f);
    const int crossing = host.addSource(noise(len, 7, 0.08f), -4.0f, 0.0f, 2.0f);
    const int passing = host.addSource(notes(len, rate, 330.0, 3.0), -1.0f, 0.2f, 1.0f);
    host.source(passing).enableFeature(NEARFIELD);
    const int plain = host.addSource(notes(len, rate, 147.0, 1.5), 0.0f, 0.0f, 5.0f);
    host.source(plain).disableFeature(SPATIALIZER);

    const size_t blocks = len / frameLen;
    return host.render(blocks, [&](size_t k) {
        const double t = static_cast<double>(k) / static_cast<double>(blocks);  // 0 .. 1 over the render
        placeAt(host.source(circling), 360.0 * t, 3.0);
        host.source(crossing).setPosition(static_cast<float>(-4.0 + 8.0 * t), 0.0f, 2.0f);
        host.source(passing).setPosition(static_cast<float>(-1.0 + 2.0 * t), 0.2f, static_cast<float>(1.0 - 2.0 * t));
        host.source(plain).setPosition(0.0f, 0.0f, static_cast<float>(5.0 - t));
    });
}

struct Case {
    uint32_t rate;
    uint32_t frameLen;
    double seconds;  // about 900 watermark frames, so that the text recurs well after the writer's start
};
// Each case is a test of its own, so that they run side by side.
constexpr Case kCases[] = {{48000, 256, 5.0}, {48000, 1024, 5.0}, {44100, 256, 5.4},
                           {44100, 1024, 5.4}, {16000, 256, 3.8}, {16000, 1024, 3.8}};

void PrintTo(const Case& c, std::ostream* os) { *os << c.rate << " Hz, frames of " << c.frameLen; }

class WatermarkRoundTrip : public testing::TestWithParam<Case> {};

TEST_P(WatermarkRoundTrip, ARecordingOfTheEngineCarriesTheListenersTextAndNotOneCharacterOff) {
    const Case c = GetParam();
    const auto out = renderScene(c.rate, c.frameLen, c.seconds, kText);
    ASSERT_FALSE(out.empty());
    EXPECT_LE(maxAbs(out), 1.0f);
    kestrum::test::TempDir dir;
    const std::string pcm16 = dir.file("take16.wav"), float32 = dir.file("take32.wav");
    kestrum::test::writeBytes(pcm16, kestrum::test::pcm16WavFromFloat(out, 2, c.rate));
    kestrum::test::writeBytes(float32, kestrum::test::float32Wav(out, 2, c.rate));
    EXPECT_EQ(decode(kText, pcm16), KESTRUM_DETECTED) << "16-bit";
    EXPECT_EQ(decode(kText, float32), KESTRUM_DETECTED) << "float";
    // The hardest other text: seven of its eight characters are the listener's.
    EXPECT_EQ(decode("ZENTARO2", pcm16), KESTRUM_NOT_DETECTED) << "16-bit";
    EXPECT_EQ(decode("ZENTARO2", float32), KESTRUM_NOT_DETECTED) << "float";
}

INSTANTIATE_TEST_SUITE_P(RatesAndFrameLengths, WatermarkRoundTrip, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::to_string(info.param.rate) + "Hz_frames" +
                                    std::to_string(info.param.frameLen);
                         });

TEST(WatermarkSearch, AnUnrelatedTextIsNotFoundAtAnyRate) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The search through all eleven rates is the decoder's slowest path: minutes under the sanitizers.
    GTEST_SKIP() << "runs in the native build";
#endif
    const Case& c = kCases[4];
    const auto out = renderScene(c.rate, c.frameLen, c.seconds, kText);
    kestrum::test::TempDir dir;
    const std::string path = dir.file("take16.wav");
    kestrum::test::writeBytes(path, kestrum::test::pcm16WavFromFloat(out, 2, c.rate));
    EXPECT_EQ(decode("KESTRUM7", path), KESTRUM_NOT_DETECTED);
}

}  // namespace
}  // namespace zentaro::e2e
