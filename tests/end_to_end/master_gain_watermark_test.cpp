// The watermark survives the host's volume control: a scene rendered at any master gain, from well below full
// scale to where the limiter holds most blocks, carries the listener's text for the decoder library, and a text one
// character off is still refused.
//
// The recording is ten seconds long, the length of the decoder's excerpt, which it cuts around the loudest sample:
// as the gain and the limiter move that sample, the excerpt starts at another offset to the writer's frame grid,
// and the decoder has to find its way to the grid from each of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_library/test_files.h"
#include "kestrum_dll.h"
#include "moving_scene.h"

namespace zentaro::e2e {
namespace {

constexpr const char* kText = "ZENTARO1";
constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameLen = 1024;
constexpr double kSeconds = 10.0;

class WatermarkAtMasterGain : public testing::TestWithParam<float> {};

TEST_P(WatermarkAtMasterGain, TheListenersTextIsFoundAndOneCharacterOffIsNot) {
    const auto out = renderMovingScene(kRate, kFrameLen, kSeconds, kText, GetParam());
    ASSERT_FALSE(out.empty());
    kestrum::test::TempDir dir;
    const std::string path = dir.file("take.wav");
    kestrum::test::writeBytes(path, kestrum::test::float32Wav(out, 2, kRate));
    EXPECT_EQ(decode(kText, path), KESTRUM_DETECTED);
    EXPECT_EQ(decode("ZENTARO2", path), KESTRUM_NOT_DETECTED);
}

// Master gains in dB: from a mix that never reaches the limiter to one it limits all the time.
INSTANTIATE_TEST_SUITE_P(MasterGains, WatermarkAtMasterGain, testing::Values(-12.0f, -9.0f, -7.0f, -6.0f, -4.0f,
                                                                             -2.0f, 0.0f),
                         [](const testing::TestParamInfo<float>& info) {
                             const int db = static_cast<int>(info.param);
                             return db < 0 ? "minus" + std::to_string(-db) + "dB" : std::to_string(db) + "dB";
                         });

}  // namespace
}  // namespace zentaro::e2e
