/*
 * Tests DecodeContext, the per-rate decode state. setText turns a watermark text into one code per
 * character, and unsupported characters print a message. correlationSize picks the block length
 * for the correlation. transformFrame gives a frame's DCT spectrum. decodeScore scores a WAV
 * target against the codes. Each test builds a fresh context, so no state carries between cases.
 */
#include "scoring/decode_context.h"

#include <gtest/gtest.h>

#include <cmath>

#include "wav/wav_file_io.h"

namespace kestrum {
namespace {

TEST(DecodeContext, TextBecomesOneCodePerCharacterFilledToEight) {
    using utils::wm::getWatermarkCode;
    struct Case {
        std::string text;
        std::string symbols;
        std::string printed;
    };
    // Shorter texts are padded with '-' to eight codes, an empty text gives eight '-', and longer
    // texts keep every character (ten codes for ten letters). '#' becomes '-' and is reported as
    // position 2, so the message counts from one.
    const Case cases[] = {
        {"A1", "A1------", ""},
        {"", "--------", ""},
        {"ABCDEFGHIJ", "ABCDEFGHIJ", ""},
        {"A#1", "A-1-----", "The input text 2 is not 0~9 or A~Z.\n"},
    };
    for (const Case& c : cases) {
        DecodeContext context;
        testing::internal::CaptureStdout();
        context.setText(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.text;
        ASSERT_EQ(context.codes.size(), c.symbols.size()) << c.text;
        for (size_t i = 0; i < c.symbols.size(); ++i) EXPECT_EQ(context.codes[i], getWatermarkCode(c.symbols[i]));
    }
}

TEST(DecodeContext, CorrelationSizeKeepsTheExponentsFoundOnTheWay) {
    // Every expected size is a multiple of 32 with no prime factors but 2, 3 and 5. 864 is also
    // such a size, so these checks fix the exact size chosen, not just its form.
    EXPECT_EQ(DecodeContext::correlationSize(410, 280), 1024u);   // not 864
    EXPECT_EQ(DecodeContext::correlationSize(1875, 280), 3840u);  // 480256 samples at 48 kHz
    EXPECT_EQ(DecodeContext::correlationSize(10, 280), 576u);
    EXPECT_EQ(DecodeContext::correlationSize(0, 0), 32u);
}

TEST(DecodeContext, TransformFrameIsTheDctOfTheDoubledSamples) {
    DecodeContext context;
    const std::vector<float> samples(100, 0.5f);
    // The spectrum length follows the context's frame size, 32 for a fresh context, not the 100
    // samples passed in.
    const std::vector<float> spectrum = context.transformFrame(samples, 10, 42);
    ASSERT_EQ(spectrum.size(), 32u);
    EXPECT_NEAR(spectrum[0], std::sqrt(32.0f), 1e-5f);  // a constant 1 gives sqrt(N) in bin 0
    for (size_t k = 1; k < 32; ++k) EXPECT_NEAR(spectrum[k], 0.0f, 1e-5f) << k;
}

// At 8000 Hz the frame is 32 samples, so 63 samples is one short of two frames. Lengths 0 and 1
// must also score exactly zero without changing the frame size.
TEST(DecodeContext, TargetShorterThanTwoFramesScoresZero) {
    for (size_t length : {0u, 1u, 63u}) {
        DecodeContext context;
        context.setText("AB");
        WavFileIO target(std::vector<float>(length, 0.3f));
        target.setSampleRate(8000);
        EXPECT_EQ(context.decodeScore(target), 0.0f) << length;
        EXPECT_EQ(context.frameSize, 32u);
    }
}

TEST(DecodeContext, NoiseWithoutAWatermarkScoresBelowTheThreshold) {
    DecodeContext context;
    context.setText("AB");
    std::vector<float> samples(8000 * 3);
    uint32_t state = 12345;
    for (float& s : samples) {
        // A linear congruential step. Its top 24 bits, divided by 2^24 and shifted by 0.5, give
        // uniform noise in [-0.5, 0.5) that is the same on every run.
        state = state * 1664525u + 1013904223u;
        s = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    WavFileIO target(samples);
    target.setSampleRate(8000);
    const float score = context.decodeScore(target);
    // 0.35 is the lowest score the other tests count as a detection.
    EXPECT_LT(score, 0.35f);
    // 24000 samples in 32-sample frames is 750 frames, and the expected count is one fewer, 749.
    EXPECT_EQ(context.frameCount, 8000u * 3 / 32 - 1);
}

}  // namespace
}  // namespace kestrum
