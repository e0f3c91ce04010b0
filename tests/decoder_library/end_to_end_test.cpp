// Recordings marked by the engine's watermark filter are found by the decoder, and only with their own text.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "entry/rate_tables.h"
#include "excerpt/resample_excerpt.h"
#include "scoring/decode_context.h"
#include "wav/wav_file_io.h"
#include "watermarked_audio.h"

extern "C" int startDecode(const char* watermark, const char* audioPath, float* decodeSeconds);

namespace kestrum {
namespace {

struct Decoded {
    int code;
    std::vector<std::string> trace;
};

Decoded decode(const std::string& text, const std::string& path) {
    float seconds = -1.0f;
    testing::internal::CaptureStdout();
    const int code = startDecode(text.c_str(), path.c_str(), &seconds);
    std::istringstream printed(testing::internal::GetCapturedStdout());
    Decoded d{code, {}};
    for (std::string line; std::getline(printed, line);) d.trace.push_back(line);
    return d;
}

float scoreOf(const std::vector<std::string>& trace) {
    return trace.empty() ? -1.0f : std::stof(trace.back().substr(std::string("Decode result: ").size()));
}

// Length in frames: about `seconds`, rounded down to whole engine blocks of 1024.
size_t framesFor(double seconds, uint32_t rate) { return static_cast<size_t>(seconds * rate) / 1024 * 1024; }

TEST(EndToEnd, MarkedRecordingsAreDetectedAtTheirOwnRate) {
    struct Case {
        const char* name;
        uint32_t rate;
        bool music;
        bool pcm16;
    };
    const Case cases[] = {
        {"broadband at 8 kHz", 8000, false, false},
        {"music at 8 kHz, 16-bit", 8000, true, true},
        {"broadband at 44.1 kHz, 16-bit", 44100, false, true},
        {"music at 44.1 kHz", 44100, true, false},
        {"broadband at 48 kHz", 48000, false, false},
        {"music at 48 kHz, 16-bit", 48000, true, true},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        // Long enough for the first character to recur after the filter's 40 unmarked start-up frames: about
        // 900 watermark frames.
        const size_t frames = framesFor(c.rate == 8000 ? 4.0 : 5.5, c.rate);
        const auto clean = c.music ? test::musicLike(frames, c.rate, 3) : test::broadband(frames, 0.2f, 3);
        const auto marked = test::watermarkStereo(clean, c.rate, "A1");
        const std::string path = dir.file("marked.wav");
        test::writeBytes(path, c.pcm16 ? test::pcm16WavFromFloat(marked, 2, c.rate) : test::float32Wav(marked, 2, c.rate));
        const Decoded d = decode("a1", path);
        EXPECT_EQ(d.code, 1) << c.name;
        ASSERT_EQ(d.trace.size(), 2u) << c.name;  // found at the first rate tried, the file's own
        EXPECT_EQ(d.trace[0], "====== Decoding srate: " + std::to_string(c.rate) + " ======") << c.name;
        const float score = scoreOf(d.trace);
        EXPECT_GE(score, 0.35f) << c.name;
        EXPECT_LE(score, 1.01f) << c.name;
    }
}

// A recording written by a program that could not go back to fill in the data size (left at 0) is still found.
TEST(EndToEnd, MarkedRecordingWithAnUnfilledDataSizeIsDetected) {
    const uint32_t rate = 8000;
    test::TempDir dir;
    const auto marked = test::watermarkStereo(test::broadband(framesFor(4.0, rate), 0.2f, 3), rate, "A1");
    for (uint32_t size : {0u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> bytes = test::float32Wav(marked, 2, rate);
        // The data chunk's size field follows the 12-byte RIFF header and the 24-byte fmt chunk.
        ASSERT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
        for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<uint8_t>(size >> (8 * i));
        test::writeBytes(dir.file("unfilled.wav"), bytes);
        EXPECT_EQ(decode("A1", dir.file("unfilled.wav")).code, 1) << size;
    }
}

TEST(EndToEnd, AnotherTextIsNotDetectedInAMarkedRecording) {
    const uint32_t rate = 8000;
    test::TempDir dir;
    const auto marked = test::watermarkStereo(test::broadband(framesFor(4.0, rate), 0.2f, 5), rate, "A1");
    test::writeBytes(dir.file("marked.wav"), test::float32Wav(marked, 2, rate));
    WavFileIO source;
    ASSERT_TRUE(source.open(dir.file("marked.wav")));
    for (const char* text : {"A1", "B7", "A2", "ZZZZ"}) {
        DecodeContext context;
        context.setText(text);
        WavFileIO target;
        source.rewind();
        resampleExcerpt(source, target, rate);
        const float score = context.decodeScore(target);
        const bool detected = score >= 0.35f && score <= 1.01f;
        EXPECT_EQ(detected, std::string(text) == "A1") << text << " scored " << score;
    }
}

TEST(EndToEnd, MarkedRecordingConvertedBySoxToAnotherRateIsFoundAtItsOriginalRate) {
    const uint32_t rate = 48000;
    test::TempDir dir;
    const auto marked = test::watermarkStereo(test::broadband(framesFor(5.5, rate), 0.2f, 9), rate, "A1");
    test::writeBytes(dir.file("marked48.wav"), test::float32Wav(marked, 2, rate));
    ASSERT_TRUE(test::run("sox " + dir.file("marked48.wav") + " -e floating-point -b 32 " + dir.file("marked44.wav") +
                          " rate -v 44100"));
    const Decoded d = decode("A1", dir.file("marked44.wav"));
    EXPECT_EQ(d.code, 1);
    ASSERT_EQ(d.trace.size(), 3u);
    EXPECT_EQ(d.trace[0], "====== Decoding srate: 44100 ======");
    EXPECT_EQ(d.trace[1], "====== Decoding srate: 48000 ======");
}

}  // namespace
}  // namespace kestrum
