// The longest text a recording can confirm, derived from the watermark format and the decoder's excerpt: a text of
// that length is found, a longer one is answered at once.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "utility/watermark/watermark_format.h"
#include "watermarked_audio.h"

extern "C" int startDecode(const char* watermark, const char* audioPath, float* decodeSeconds);

namespace kestrum {
namespace {

using tolv::util::wm::MAX_WATERMARK_TEXT_LEN;

std::vector<std::string> decodeLines(const std::string& text, const std::string& path, int& code, float& seconds) {
    testing::internal::CaptureStdout();
    code = startDecode(text.c_str(), path.c_str(), &seconds);
    std::istringstream printed(testing::internal::GetCapturedStdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(printed, line);) lines.push_back(line);
    return lines;
}

TEST(TextLength, TheLongestConfirmableTextFollowsFromTheFormatAndTheExcerpt) {
    // At 8 kHz a frame is 32 samples: the excerpt's floor(10 x 8000 / 1024) + 1 = 79 blocks of 1024 samples hold
    // 2528 frames, 2527 per alignment, the most of any rate. A text of L characters is 35 L chips, and a character
    // can only be confirmed where the stream holds two message lengths: 70 L <= 2527.
    EXPECT_EQ(tolv::util::wm::maxExcerptChips(), 2527u);
    EXPECT_EQ(MAX_WATERMARK_TEXT_LEN, 36u);
}

TEST(TextLength, TheLongestTextAWriterEmbedsLeavesEveryCharacterTwoCopiesWhereverTheExcerptStarts) {
    // A recording is read at its own rate, where its chips lie: floor(10 x rate / 1024) + 1 blocks of 1024 samples,
    // one chip per frame, less one for the alignment. Copies of the message end every message length, so for every
    // character to have two copies where the reader confirms it, whatever the phase, the stream must hold four
    // message lengths less one chip: 140 L - 1 <= chips. The measured lengths lie within that bound.
    struct Case {
        uint32_t rate;
        size_t twoCopies;  // the bound
    };
    for (const Case c : {Case{8000, 18}, Case{11025, 12}, Case{16000, 17}, Case{22050, 12}, Case{24000, 13},
                         Case{32000, 17}, Case{44100, 12}, Case{48000, 13}, Case{88200, 12}, Case{96000, 13},
                         Case{192000, 13}}) {
        const uint32_t frame = tolv::util::wm::frameLengthAt(c.rate);
        EXPECT_EQ(tolv::util::wm::textLengthSurelyConfirmableIn(
                      tolv::util::wm::excerptChips({c.rate, frame}, {c.rate, frame})),
                  c.twoCopies)
            << c.rate;
        EXPECT_GE(tolv::util::wm::maxTextLengthAt(c.rate), 8u) << c.rate;
        EXPECT_LE(tolv::util::wm::maxTextLengthAt(c.rate), c.twoCopies) << c.rate;
    }
    // Every rate of the format has a length, and no other rate.
    ASSERT_EQ(tolv::util::wm::LONGEST_TEXT_BY_RATE.size(), tolv::util::wm::FRAME_LENGTH_BY_RATE.size());
    for (size_t i = 0; i < tolv::util::wm::LONGEST_TEXT_BY_RATE.size(); ++i)
        EXPECT_EQ(tolv::util::wm::LONGEST_TEXT_BY_RATE[i].rate, tolv::util::wm::FRAME_LENGTH_BY_RATE[i].rate);
    EXPECT_EQ(tolv::util::wm::maxTextLengthAt(12000), 0u);
}

TEST(TextLength, ATextOfTheLongestLengthIsFoundAndALongerOneIsAnsweredAtOnce) {
    const std::string longest = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_EQ(longest.size(), MAX_WATERMARK_TEXT_LEN);
    // The message (1260 chips) is written with QIM, then with SVD, 2520 frames per round. The loudest sample sits
    // so that the excerpt starts with the second round: its stream then holds a whole QIM copy that ends at chip
    // index 1259, the only place a character of so long a text can be confirmed.
    const uint32_t rate = 8000;
    const size_t frames = static_cast<size_t>(22 * rate) / 1024 * 1024;
    auto clean = test::broadband(frames, 0.2f, 21);
    const size_t excerptStart = 2 * 1260 * 32;  // samples per channel
    clean[2 * (excerptStart + 5 * rate)] = 0.95f;
    test::TempDir dir;
    const std::string path = dir.file("long_text.wav");
    test::writeBytes(path, test::float32Wav(test::watermarkStereo(clean, rate, longest), 2, rate));

    int code = -1;
    float seconds = -1.0f;
    std::vector<std::string> lines = decodeLines(longest, path, code, seconds);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "====== Decoding srate: 8000 ======");

    // One character more: not detected, without reading the file (a missing file gives the same answer).
    for (const std::string& file : {path, dir.file("missing.wav")}) {
        lines = decodeLines(longest + "0", file, code, seconds);
        EXPECT_EQ(code, 0) << file;
        EXPECT_GE(seconds, 0.0f);
        EXPECT_LT(seconds, 0.5f);
        ASSERT_EQ(lines.size(), 2u) << file;
        EXPECT_EQ(lines[0], "The watermark text has 37 characters; a recording can confirm at most 36.") << file;
        EXPECT_EQ(lines[1], "Decode result: 0");
    }
}

}  // namespace
}  // namespace kestrum
