// The product's main job, as a host and a user meet it: a scene rendered through the engine's public interface,
// written to a WAV file, carries the listener's watermark text, which the decoder library finds, and no other.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "decoder_library/test_files.h"
#include "kestrum_dll.h"
#include "moving_scene.h"

namespace zentaro::e2e {
namespace {

constexpr const char* kText = "ZENTARO1";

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
    const auto out = renderMovingScene(c.rate, c.frameLen, c.seconds, kText);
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
    GTEST_SKIP() << "the search through all eleven rates, the decoder's slowest path, takes minutes under the "
                    "sanitizers; the native build runs it";
#endif
    const Case& c = kCases[4];
    const auto out = renderMovingScene(c.rate, c.frameLen, c.seconds, kText);
    ASSERT_FALSE(out.empty());
    kestrum::test::TempDir dir;
    const std::string path = dir.file("take16.wav");
    kestrum::test::writeBytes(path, kestrum::test::pcm16WavFromFloat(out, 2, c.rate));
    EXPECT_EQ(decode("KESTRUM7", path), KESTRUM_NOT_DETECTED);
}

}  // namespace
}  // namespace zentaro::e2e
