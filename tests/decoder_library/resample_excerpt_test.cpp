/*
 * These tests check the excerpt rule and the resampler on recordings built in memory.
 * excerptBounds places a window of ten seconds of frames that starts five seconds before the most
 * positive sample, snapped to a frame boundary. resampleExcerpt takes a WavFileIO recording and
 * fills another WavFileIO at a target rate. The cases vary the channel layout, ties between
 * maxima, recordings shorter than the excerpt or empty, and the length and level a tone keeps
 * through conversion.
 */
#include "excerpt/resample_excerpt.h"

#include <gtest/gtest.h>

#include <cmath>

#include "wav/wav_file_io.h"

namespace kestrum {
namespace {

TEST(ExcerptBounds, StartsFiveSecondsBeforeTheLargestSampleOnAFrameBoundary) {
    struct Case {
        const char* name;
        size_t channels;
        size_t frames;
        size_t peakIndex;      // interleaved index of the largest sample
        uint64_t startFrame;   // expected start, in frames
    };
    const uint64_t S = 100;  // a low rate keeps the vectors small; the rule scales with the rate
    // The cases fix how an interleaved index becomes a frame: it is divided by the channel count
    // and rounded to nearest, halves up. So 2001/2 gives frame 1001, 3001/3 gives 1000 and 3002/3
    // gives 1001. Each start is five seconds, 500 frames, earlier, and is clamped at 0.
    const Case cases[] = {
        {"mono, peak at 30 s", 1, 6000, 3000, 2500},
        {"mono, peak in the first 5 s", 1, 6000, 200, 0},
        {"stereo, peak in the left channel of frame 1000", 2, 6000, 2000, 500},
        {"stereo, peak in the right channel of frame 1000", 2, 6000, 2001, 501},
        {"three channels, peak in the second channel of frame 1000", 3, 6000, 3001, 500},
        {"three channels, peak in the third channel of frame 1000", 3, 6000, 3002, 501},
    };
    for (const Case& c : cases) {
        std::vector<float> samples(c.channels * c.frames, 0.1f);
        samples[c.peakIndex] = 0.9f;
        const ExcerptBounds b = excerptBounds(samples, c.channels, S);
        // The start always falls on a frame boundary.
        EXPECT_EQ(b.start % c.channels, 0u) << c.name;
        EXPECT_EQ(b.start / c.channels, c.startFrame) << c.name;
        EXPECT_EQ(b.end, b.start + 10 * S * c.channels) << c.name;
    }
}

TEST(ExcerptBounds, LargestMeansLargestSignedValueAndTheFirstOfEqualMaxima) {
    std::vector<float> samples(3000, 0.0f);
    samples[100] = -0.99f;
    samples[2000] = 0.5f;
    samples[2500] = 0.5f;
    // The -0.99 at index 100 is ignored. Of the two 0.5 maxima, the first, at 2000, counts: 2000 -
    // 5 × 100 = 1500.
    EXPECT_EQ(excerptBounds(samples, 1, 100).start, 1500u);
    // An empty recording gives a start of 0.
    EXPECT_EQ(excerptBounds({}, 1, 100).start, 0u);
}

TEST(ResampleExcerpt, AtTheOwnRateTheTargetIsTheChannelMeanOfTheExcerpt) {
    const size_t S = 8000;
    const size_t frames = 60 * S;
    std::vector<float> samples(2 * frames);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(0.001f * static_cast<float>(i)) * 0.5f;
    const size_t peakFrame = 30 * S;
    samples[2 * peakFrame] = 0.9f;
    WavFileIO source(samples, 2);
    source.setSampleRate(S);
    WavFileIO target;
    resampleExcerpt(source, target, S);
    EXPECT_EQ(target.getSampleRate(), S);
    EXPECT_EQ(target.getChannels(), 1u);
    // 10 × 8000 / 1024 = 78.125, which truncates to 78, plus one block makes 79. That gives 80896
    // output samples.
    const size_t blocks = 10 * S / 1024 + 1;
    ASSERT_EQ(target.getSamples().size(), blocks * 1024);
    const size_t first = peakFrame - 5 * S;
    for (size_t i = 0; i < target.getSamples().size(); ++i) {
        const size_t f = first + i;
        // Exact equality at the recording's own rate means each output sample is just the mean of
        // its frame's two channels, with no filtering.
        ASSERT_EQ(target.getSamples()[i], (samples[2 * f] + samples[2 * f + 1]) / 2.0f) << i;
    }
}

TEST(ResampleExcerpt, AShortRecordingIsUsedToItsEnd) {
    WavFileIO source(std::vector<float>(3000, 0.25f));
    source.setSampleRate(8000);
    WavFileIO target;
    resampleExcerpt(source, target, 8000);
    // 3000 samples is less than ten seconds and not a multiple of 1024. The target holds exactly
    // those samples, unpadded.
    EXPECT_EQ(target.getSamples(), std::vector<float>(3000, 0.25f));
}

TEST(ResampleExcerpt, ConversionKeepsATonesLevelAndScalesTheLength) {
    const double S = 16000;
    struct Case {
        uint32_t D;
        double tone;
    };
    // The targets lie both below and above the 16000 source rate.
    for (const Case c : {Case{8000, 1000.0}, Case{22050, 440.0}, Case{44100, 2000.0}}) {
        std::vector<float> samples(static_cast<size_t>(2 * S));
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * c.tone * static_cast<double>(i) / S));
        }
        WavFileIO source(samples);
        source.setSampleRate(static_cast<size_t>(S));
        WavFileIO target;
        resampleExcerpt(source, target, c.D);
        EXPECT_EQ(target.getSampleRate(), c.D);
        const auto& out = target.getSamples();
        const double expectedLength = 2.0 * c.D;
        // Shorter by the resampler's delay, which is never flushed.
        EXPECT_GT(static_cast<double>(out.size()), 0.8 * expectedLength) << c.D;
        EXPECT_LE(static_cast<double>(out.size()), expectedLength) << c.D;
        // Level of the steady part: a sine of amplitude 0.5 has an RMS of 0.354.
        double sum = 0.0;
        // Only the middle half is measured, which keeps the start-up delay and the ragged end out
        // of the RMS.
        const size_t from = out.size() / 4, to = 3 * out.size() / 4;
        for (size_t i = from; i < to; ++i) sum += static_cast<double>(out[i]) * out[i];
        EXPECT_NEAR(std::sqrt(sum / static_cast<double>(to - from)), 0.5 / std::sqrt(2.0), 0.005) << c.D;
    }
}

TEST(ResampleExcerpt, ARecordingWithoutSamplesGivesAnEmptyTargetWithItsFormat) {
    WavFileIO source;
    source.setSampleRate(44100);
    WavFileIO target;
    resampleExcerpt(source, target, 8000);
    EXPECT_TRUE(target.getSamples().empty());
    EXPECT_EQ(target.getSampleRate(), 8000u);
}

}  // namespace
}  // namespace kestrum
