/*
 * Tests the Watermark filter by feeding interleaved stereo blocks from a FrameSource into it and
 * checking the frames it hands back, along with its "method" and "codeInt" parameters. Rig wires
 * one source to one filter per test, so every test starts at position zero with its own text.
 * Signal helpers produce noise, swept-level noise and note-like tones. markedSum recomputes what a
 * marked frame's channel sum must be, and roundTrip reads the chips back from a whole stream and
 * scores them. The tests pin down the first 40 unmarked frames, position and method stepping,
 * channel choice, pass-through of unsupported streams, parameters, frame reuse and recovery at
 * each sample rate.
 */
#include "filters/watermark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/frame.h"
#include "frame_source.h"
#include "utility/dct/fdct.h"
#include "utility/dct/idct.h"
#include "utility/watermark/database.h"
#include "utility/watermark/qim_encoder.h"
#include "utility/watermark/svd_encoder.h"
#include "watermark_chip_reader.h"

namespace tolv::filters {
namespace {

using tolv::basic::Frame;

using tolv::test::FrameSource;

struct Rig {
    std::shared_ptr<FrameSource> source = std::make_shared<FrameSource>();
    std::shared_ptr<Watermark> filter = std::make_shared<Watermark>("watermark");

    explicit Rig(const std::string& text = "A1") {
        source->connect(filter);
        // The text goes in as a pointer to a std::string with sizeof(std::string) as its size. An
        // empty text sets nothing, so the filter has no text; the "no text set" case relies on
        // that.
        if (!text.empty()) filter->setParam("code", &text, sizeof(text));
    }

    // The per-channel length is samples.size() / channels, so a trailing partial sample group
    // would be dropped. process() pulls the frame just set on the source.
    std::shared_ptr<const Frame> run(const std::vector<float>& samples, size_t channels = 2, size_t rate = 48000) {
        auto frame = Frame::create(channels, rate, samples.size() / channels);
        frame->setRaw(samples);
        source->set(frame);
        return filter->process();
    }

    // The whole interleaved stereo stream through the filter in blocks of `block` samples per channel.
    std::vector<float> stream(const std::vector<float>& in, size_t block, size_t rate) {
        std::vector<float> out;
        out.reserve(in.size());
        // Each step takes 2 * block interleaved values, and the last block may be shorter. For
        // example, 60 * 1000 frames in blocks of 1000 give 60 blocks of 2000 values.
        for (size_t start = 0; start < in.size(); start += 2 * block) {
            const size_t end = std::min(in.size(), start + 2 * block);
            const auto frame = run(std::vector<float>(in.begin() + start, in.begin() + end), 2, rate);
            // Output is appended block by block, so the result has the input's size only if every
            // output frame is as long as its input.
            out.insert(out.end(), frame->getRaw().begin(), frame->getRaw().end());
        }
        return out;
    }

    // Returns -1 if getParam leaves the value untouched.
    int32_t method() const {
        int32_t m = -1;
        filter->getParam("method", &m);
        return m;
    }
    // Throws std::out_of_range when no text has been set, as the parameter test shows. That is why
    // every Rig here has a text when chip() is read.
    int32_t chip() const {
        int32_t c = 0;
        filter->getParam("codeInt", &c);
        return c;
    }
};

// Gaussian samples with standard deviation `level`, interleaved as left/right pairs. The same seed
// always gives the same stream.
std::vector<float> stereoNoise(size_t frames, float level, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, level);
    std::vector<float> s(2 * frames);
    for (float& v : s) v = dist(rng);
    return s;
}

// Stereo noise whose level sweeps from 0.01 to 0.3 over the stream, so that the marks meet every position of
// the SVD step ladder.
std::vector<float> sweptNoise(size_t frames, unsigned seed) {
    auto s = stereoNoise(frames, 1.0f, seed);
    for (size_t i = 0; i < frames; ++i) {
        // level = 0.01 * 30^(i / frames). It is 0.01 at the start, about 0.055 halfway (0.01 *
        // sqrt 30), and it approaches 0.3 at the end.
        const float level = 0.01f * std::pow(30.0f, static_cast<float>(i) / static_cast<float>(frames));
        s[2 * i] *= level;
        s[2 * i + 1] *= level;
    }
    return s;
}

// Notes of six decaying harmonics changing every quarter second, slightly different per channel, over a noise
// floor 40 dB down.
std::vector<float> musicLike(size_t frames, size_t rate, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    std::uniform_int_distribution<int> semitone(0, 24);
    std::vector<float> s(2 * frames);
    // At 48000 Hz a note lasts 12000 frames.
    const size_t noteLength = rate / 4;
    double f0 = 220.0;
    for (size_t i = 0; i < frames; ++i) {
        // The first sample picks a note at once, so the initial 220 Hz is never heard. The pitches
        // run from 110 Hz (semitone 0) to 440 Hz (semitone 24).
        if (i % noteLength == 0) f0 = 110.0 * std::pow(2.0, semitone(rng) / 12.0);
        const double t = static_cast<double>(i) / static_cast<double>(rate);
        // The envelope restarts with every note. By the end of a quarter second it has fallen to
        // e^-0.75, about 0.47.
        const double envelope = std::exp(-3.0 * static_cast<double>(i % noteLength) / static_cast<double>(rate));
        double left = 0.0;
        double right = 0.0;
        for (int h = 1; h <= 6; ++h) {
            const double f = f0 * h;
            // Harmonics at or above 0.45 of the rate are skipped to keep them below Nyquist. This
            // matters only at the low rates.
            if (f >= 0.45 * static_cast<double>(rate)) break;
            left += std::sin(2.0 * M_PI * f * t) / h;
            // The per-harmonic phase shift of 0.3 * h makes the right channel differ from the left
            // in shape, not only in level.
            right += std::sin(2.0 * M_PI * f * t + 0.3 * h) / h;
        }
        s[2 * i] = static_cast<float>(0.15 * envelope * left) + noise(rng);
        s[2 * i + 1] = static_cast<float>(0.12 * envelope * right) + noise(rng);
    }
    return s;
}

// Compares bytes, not float values. A NaN therefore matches itself, and +0 and -0 count as
// different.
bool bitIdentical(const float* a, const float* b, size_t count) { return std::memcmp(a, b, count * sizeof(float)) == 0; }

// Concatenates the codes of the text's symbols into one chip sequence. Going by the tests' own
// counts, "A1" gives 280 chips.
std::vector<float> chipSequence(const std::string& text) {
    std::vector<float> seq;
    for (const auto& code : utils::wm::getWatermarkCodes(text)) seq.insert(seq.end(), code.begin(), code.end());
    return seq;
}

TEST(Watermark, FirstFortyFramesAndNearSilenceComeOutBitIdentical) {
    struct Case {
        const char* what;
        std::vector<float> input;
        size_t identicalSamples;  // per channel, from the start
    };
    // At 48000 Hz a frame is 256 samples per channel, so 60 frames are 15 blocks of 1024.
    const Case cases[] = {
        {"noise: the first 40 frames of 256", stereoNoise(60 * 256, 0.1f, 1), 40 * 256},
        {"silence, all of it", std::vector<float>(2 * 60 * 256, 0.0f), 60 * 256},
        {"below the embedding level, all of it", stereoNoise(60 * 256, 0.00002f, 2), 60 * 256},
        {"quiet noise peaking a few times above the embedding level: the first 40 frames",
         stereoNoise(60 * 256, 0.0002f, 3), 40 * 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        const auto out = rig.stream(c.input, 1024, 48000);
        ASSERT_EQ(out.size(), c.input.size());
        EXPECT_TRUE(bitIdentical(out.data(), c.input.data(), 2 * c.identicalSamples));
        // Where marking is expected past the identical prefix, at least one later byte must
        // differ.
        if (c.identicalSamples * 2 < out.size()) {
            EXPECT_FALSE(bitIdentical(out.data() + 2 * c.identicalSamples, c.input.data() + 2 * c.identicalSamples,
                                      out.size() - 2 * c.identicalSamples));
        }
    }
}

TEST(Watermark, EveryFrameAdvancesThePositionAndEachPassTogglesTheMethod) {
    struct Case {
        size_t rate;
        size_t block;
        bool silent;
        // Equals block / frame size, rounded down: 1000 / 256 = 3, 1024 / 32 = 32 at 8000 Hz, and
        // 2048 / 1024 = 2 at 192000 Hz.
        size_t framesPerBlock;
    };
    // "A1" is 8 codes, 280 chips: the method changes after 280 and again after 560 frames.
    const Case cases[] = {
        {48000, 1024, false, 4}, {48000, 1024, true, 4}, {48000, 256, false, 1},
        {48000, 1000, false, 3},  // 232 samples of every block belong to no frame
        {8000, 1024, true, 32},  {192000, 2048, false, 2},
    };
    const std::vector<float> seq = chipSequence("A1");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block << (c.silent ? ", silent" : ""));
        Rig rig;
        size_t frames = 0;
        unsigned seed = 10;
        // 600 frames cross both method switches, at 280 and at 560.
        while (frames < 600) {
            // Silent blocks are included to show that the position also advances on frames the
            // filter leaves unmarked.
            const auto block = c.silent ? std::vector<float>(2 * c.block, 0.0f) : stereoNoise(c.block, 0.1f, ++seed);
            rig.run(block, 2, c.rate);
            frames += c.framesPerBlock;
            // Frames 0..279 are QIM, 280..559 SVD and 560 on QIM again. The check runs after each
            // block, so it sees the method of the next frame.
            ASSERT_EQ(rig.method(), (frames / 280) % 2 == 0 ? Watermark::QIM : Watermark::SVD) << frames;
            // After `frames` frames, the chip reported is the one for position frames % 280, the
            // next frame to be written.
            ASSERT_EQ(rig.chip(), static_cast<int32_t>(seq[frames % 280])) << frames;
        }
    }
}

// The marked sum of one frame: the chip written into the DCT of left + right, transformed back and faded into
// the original sum at both edges.
std::vector<float> markedSum(const std::vector<float>& sum, float chip, bool qim) {
    // The DCT length is the frame length, so `sum` must hold exactly one frame.
    const auto n = static_cast<unsigned>(sum.size());
    tolv::util::fdct::FDct dct;
    tolv::util::idct::IDct idct;
    auto spectrum = dct.dctfft(sum, n);
    if (qim) {
        tolv::util::wm::QimEncoder().encode(spectrum, chip);
    } else {
        tolv::util::wm::SvdEncoder().encode(spectrum, chip);
    }
    auto y = idct.idctfft(spectrum, n);
    // The smoothing weights belong to the method. Index i and its mirror n - 1 - i get the same
    // weight, so both edges blend from the original sum into the marked one.
    const auto& weights = qim ? QIM_SMOOTH_FACTOR : SVD_SMOOTH_FACTOR;
    for (size_t i = 0; i < weights.size(); ++i) {
        // Weight 1 keeps the marked value and weight 0 the original sum.
        y[i] = weights[i] * y[i] + (1.0f - weights[i]) * sum[i];
        y[n - 1 - i] = weights[i] * y[n - 1 - i] + (1.0f - weights[i]) * sum[n - 1 - i];
    }
    return y;
}

TEST(Watermark, MarkedFramesChangeOneChannelSoThatTheSumIsTheMarkedSum) {
    struct Case {
        const char* what;
        float leftLevel;
        float rightLevel;
        size_t written;  // the channel that may change
    };
    const Case cases[] = {
        {"louder right is written", 0.05f, 0.2f, 1},
        {"louder left is written", 0.2f, 0.05f, 0},
    };
    constexpr size_t n = 256;
    const auto seq = chipSequence("A1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        // A single noise stream, then each channel is scaled to its own level, so one channel is
        // always the louder one.
        auto in = stereoNoise(300 * n, 1.0f, 3);
        for (size_t i = 0; i < in.size(); i += 2) {
            in[i] *= c.leftLevel;
            in[i + 1] *= c.rightLevel;
        }
        const auto out = rig.stream(in, 1024, 48000);
        // Frames 40 .. 279 carry QIM chips, 280 .. 299 SVD chips.
        for (size_t frame = 40; frame < 300; ++frame) {
            std::vector<float> sum(n);
            for (size_t i = 0; i < n; ++i) sum[i] = in[2 * (frame * n + i)] + in[2 * (frame * n + i) + 1];
            // frame < 280 picks QIM, matching the method switch at position 280.
            const auto expected = markedSum(sum, seq[frame % 280], frame < 280);
            bool changed = false;
            for (size_t i = 0; i < n; ++i) {
                const size_t at = 2 * (frame * n + i);
                // at + 1 - written is the channel that must not change: the right one when the
                // left is written, and the left one when the right is written.
                ASSERT_TRUE(bitIdentical(&out[at + 1 - c.written], &in[at + 1 - c.written], 1)) << "sample " << i;
                changed = changed || out[at + c.written] != in[at + c.written];
                // The 1e-6 tolerance allows for float rounding between the filter's computation
                // and markedSum's.
                ASSERT_NEAR(out[at] + out[at + 1], expected[i], 1e-6f) << "frame " << frame << " sample " << i;
            }
            // Each marked frame must really change the written channel somewhere, not just leave
            // the sum close to the expected value.
            EXPECT_TRUE(changed) << "frame " << frame;
        }
    }
}

TEST(Watermark, RunsOfConcentratedFramesStopTheMarkUntilTheyLeaveTheWindow) {
    // Frames 40 .. 69 are a steady tone in both channels (its spectrum peak stands far above its waveform peak),
    // the rest is noise. A frame is marked while fewer than 20 of the last 40 frames, itself included, were tonal.
    constexpr size_t n = 256;
    auto in = stereoNoise(130 * n, 0.1f, 12);
    for (size_t i = 40 * n; i < 70 * n; ++i) {
        const float tone = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(i) / 48000.0));
        in[2 * i] = tone;
        in[2 * i + 1] = 0.8f * tone;
    }
    Rig rig;
    const auto out = rig.stream(in, 1024, 48000);
    for (size_t j = 0; j < 130; ++j) {
        size_t tonal = 0;
        // Counts the tonal frames 40..69 in the window j - 39 .. j. For j = 58 the window is
        // 19..58 and holds 19 of them, so the frame is marked. For j = 59 it holds 20, so it is
        // not. Marking resumes at j = 90, where the window 51..90 holds 19.
        for (size_t k = (j >= 39 ? j - 39 : 0); k <= j; ++k) tonal += (k >= 40 && k < 70);
        const bool expectMarked = j >= 40 && tonal < 20;
        EXPECT_EQ(!bitIdentical(&out[2 * j * n], &in[2 * j * n], 2 * n), expectMarked) << "frame " << j;
    }
}

TEST(Watermark, IdenticalChannelsWriteTheLeftOne) {
    Rig rig;
    auto in = stereoNoise(50 * 256, 0.1f, 4);
    // Copies the left channel into the right one, so neither is louder.
    for (size_t i = 0; i < in.size(); i += 2) in[i + 1] = in[i];
    const auto out = rig.stream(in, 1024, 48000);
    // From frame 40 on, the right channel stays bit-identical, so the left one takes the mark.
    for (size_t i = 40 * 256; i < 50 * 256; ++i) ASSERT_TRUE(bitIdentical(&out[2 * i + 1], &in[2 * i + 1], 1)) << i;
    // Shows that something was marked at all, so the previous check is not trivially true.
    EXPECT_FALSE(bitIdentical(out.data(), in.data(), out.size()));
}

TEST(Watermark, StreamsOutsideTheFormatPassThroughUnchangedAndNeverThrow) {
    struct Case {
        const char* what;
        std::string text;
        size_t channels;
        size_t rate;
        size_t length;
    };
    const Case cases[] = {
        {"no text set", "", 2, 48000, 1024},
        {"mono", "A1", 1, 48000, 1024},
        {"three channels", "A1", 3, 48000, 1024},
        {"unsupported rate", "A1", 2, 12000, 1024},
        {"block shorter than one frame", "A1", 2, 48000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.text);
        for (unsigned block = 0; block < 60; ++block) {
            // Generates enough stereo noise for length * channels values and then truncates. For
            // mono 1024 that is 513 stereo frames, or 1026 values, of which 1024 are kept. For
            // three channels it is 1537 frames, or 3074 values, of which 3072 are kept.
            const auto in = stereoNoise(c.length * c.channels / 2 + 1, 0.1f, block);
            const std::vector<float> samples(in.begin(), in.begin() + c.length * c.channels);
            std::shared_ptr<const Frame> out;
            ASSERT_NO_THROW(out = rig.run(samples, c.channels, c.rate));
            ASSERT_NE(out, nullptr);
            // Compares content only. Whether the same frame object comes back is not checked.
            ASSERT_EQ(out->getRaw(), samples) << block;
        }
    }
}

TEST(Watermark, TailBeyondTheLastWholeFrameIsPassedOnUnchanged) {
    Rig rig;
    const auto in = stereoNoise(60 * 1000, 0.1f, 5);
    const auto out = rig.stream(in, 1000, 48000);
    ASSERT_EQ(out.size(), in.size());
    // From block 14 on (past 40 frames) the three frames of each block are marked, the last 232 samples never.
    for (size_t block = 14; block < 60; ++block) {
        const size_t start = 2 * block * 1000;
        EXPECT_FALSE(bitIdentical(&out[start], &in[start], 2 * 768)) << block;
        EXPECT_TRUE(bitIdentical(&out[start + 2 * 768], &in[start + 2 * 768], 2 * 232)) << block;
    }
}

TEST(Watermark, ShorterTextInTheMiddleOfAPassRestartsAtItsFirstChip) {
    // Ten symbols of 35 chips each. 75 blocks of 4 frames then reach position 300, which is still
    // the QIM pass.
    Rig rig("ABCDEFGHIJ");  // 350 chips
    unsigned seed = 20;
    for (int block = 0; block < 75; ++block) rig.run(stereoNoise(1024, 0.1f, ++seed));  // position 300
    ASSERT_EQ(rig.method(), Watermark::QIM);
    const std::string shorter = "A1";  // 280 chips
    // Position 300 lies beyond the new sequence's 280 chips, so it restarts at 0 and the method is
    // kept.
    EXPECT_EQ(rig.filter->setParam("code", &shorter, sizeof(shorter)), 24u);
    EXPECT_EQ(rig.method(), Watermark::QIM);
    EXPECT_EQ(rig.chip(), 1);  // chip 1 of 'A'
    const std::vector<float> seq = chipSequence("A1");
    // Counts frames again from the restart. 300 frames pass position 280, so the pass ends on SVD.
    for (size_t frames = 4; frames <= 300; frames += 4) {
        ASSERT_NO_THROW(rig.run(stereoNoise(1024, 0.1f, ++seed)));
        ASSERT_EQ(rig.chip(), static_cast<int32_t>(seq[frames % 280])) << frames;
    }
    EXPECT_EQ(rig.method(), Watermark::SVD);

    // A longer or equal text keeps the position.
    const std::string longer = "ABCDEFGHIJ";
    rig.filter->setParam("code", &longer, sizeof(longer));
    // Position 300 % 280 = 20 is kept, so the chip is the longer text's 20th.
    EXPECT_EQ(rig.chip(), static_cast<int32_t>(chipSequence(longer)[20]));
}

TEST(Watermark, RestartingTheSequenceTakesTheFirstChipWithQimAndKeepsTheText) {
    Rig rig("ABCDEFGHIJ");
    unsigned seed = 40;
    // 400 frames against 350 chips: the first QIM pass is done and the SVD pass is at 400 - 350 =
    // 50.
    for (int block = 0; block < 100; ++block) rig.run(stereoNoise(1024, 0.1f, ++seed));  // SVD pass, position 50
    ASSERT_EQ(rig.method(), Watermark::SVD);
    const std::string text = "Z9";
    rig.filter->setParam("code", &text, sizeof(text));
    // Restarting after setting the text means the new text's sequence begins at position 0 under
    // QIM.
    rig.filter->restartSequence();
    EXPECT_EQ(rig.method(), Watermark::QIM);
    const std::vector<float> seq = chipSequence(text);
    EXPECT_EQ(rig.chip(), static_cast<int32_t>(seq[0]));
    rig.run(stereoNoise(1024, 0.1f, ++seed));
    // One block of 4 frames moves the position to 4.
    EXPECT_EQ(rig.chip(), static_cast<int32_t>(seq[4]));
    std::string stored;
    rig.filter->getParam("code", &stored);
    EXPECT_EQ(stored, text);
}

TEST(Watermark, ParametersReportTheirFixedSizes) {
    Watermark filter("watermark");
    int32_t value = 0;
    // Before any text is set, reading codeInt throws.
    EXPECT_THROW(filter.getParam("codeInt", &value), std::out_of_range);

    const std::string text = "A1";
    EXPECT_EQ(filter.setParam("code", &text, 8), 24u);  // the size argument is not checked
    EXPECT_EQ(filter.setParam("code", &text, sizeof(text)), 24u);
    std::string stored;
    EXPECT_EQ(filter.getParam("code", &stored), 24u);
    EXPECT_EQ(stored, "A1");
    EXPECT_EQ(filter.getParam("codeInt", &value), 4u);
    EXPECT_EQ(value, 1);

    struct Case {
        int32_t set;
        int32_t expected;
    };
    // Any positive value reads back as 1. Zero and negative values read back as 0.
    for (const Case c : {Case{1, 1}, Case{7, 1}, Case{0, 0}, Case{-1, 0}}) {
        EXPECT_EQ(filter.setParam("method", &c.set, sizeof(c.set)), 4u) << c.set;
        EXPECT_EQ(filter.getParam("method", &value), 4u);
        EXPECT_EQ(value, c.expected) << c.set;
    }
    // An unknown name returns 0 for both set and get. codeInt cannot be set, and a null text
    // pointer is refused.
    EXPECT_EQ(filter.setParam("gain", &value, 4), 0u);
    EXPECT_EQ(filter.getParam("gain", &value), 0u);
    EXPECT_EQ(filter.setParam("codeInt", &value, 4), 0u);
    EXPECT_EQ(filter.setParam("code", nullptr, 24), 0u);
    EXPECT_TRUE(filter.reset());
}

TEST(Watermark, SelectedMethodIsTheOneWrittenAndTheNextPassStartsFromIt) {
    Rig rig;
    const int32_t svd = Watermark::SVD;
    rig.filter->setParam("method", &svd, sizeof(svd));
    const auto in = stereoNoise(320 * 256, 0.1f, 6);
    const auto out = rig.stream(in, 1024, 48000);
    // readChips reads a QIM chip and an SVD chip from every frame of 256 samples. Only the SVD
    // reading is scored here.
    const auto chips = wmtest::readChips(out, 256);
    const auto seq = chipSequence("A1");
    size_t svdRight = 0;
    // Counts positions 40..279 read right. At least 230 of these 240 must match.
    for (size_t j = 40; j < 280; ++j) svdRight += chips.svd[j] == seq[j];
    EXPECT_GE(svdRight, 230u);
    // 320 frames end 40 frames into the pass after the SVD one.
    EXPECT_EQ(rig.method(), Watermark::QIM);  // the pass written with SVD is followed by QIM
}

TEST(Watermark, ResetAndBypassKeepThePositionAndBypassHandsOnTheInputFrame) {
    Rig rig;
    // 3 blocks of 4 frames each leave the position at 12.
    for (unsigned block = 0; block < 3; ++block) rig.run(stereoNoise(1024, 0.1f, block));
    const std::vector<float> seq = chipSequence("A1");
    ASSERT_EQ(rig.chip(), static_cast<int32_t>(seq[12]));

    EXPECT_TRUE(rig.filter->reset());
    rig.run(stereoNoise(1024, 0.1f, 7));
    EXPECT_EQ(rig.chip(), static_cast<int32_t>(seq[16]));

    rig.filter->setBypassed(true);
    auto in = Frame::create(2, 48000, 1024);
    in->setRaw(stereoNoise(1024, 0.1f, 8));
    rig.source->set(in);
    // Bypass hands on the very input frame and does not move the position.
    EXPECT_EQ(rig.filter->process(), in);
    EXPECT_EQ(rig.chip(), static_cast<int32_t>(seq[16]));

    rig.filter->setBypassed(false);
    // No new frame is set, so the source still holds `in`. Processing it again advances the
    // position by 4, to 20.
    const auto out = rig.filter->process();
    EXPECT_NE(out, in);
    EXPECT_EQ(out->getRaw(), in->getRaw());  // frames 16 .. 19 are still in the first 40
    EXPECT_EQ(rig.chip(), static_cast<int32_t>(seq[20]));
}

TEST(Watermark, HandedOnFramesAreNeverWrittenAgainAndReleasedOnesAreReused) {
    Rig rig;
    unsigned seed = 30;
    for (int block = 0; block < 12; ++block) rig.run(stereoNoise(1024, 0.1f, ++seed));
    // The 13th block. The test keeps this frame while the filter goes on.
    auto held = rig.run(stereoNoise(1024, 0.1f, ++seed));
    const std::vector<float> copy = held->getRaw();
    auto next = rig.run(stereoNoise(1024, 0.1f, ++seed));
    // Because `held` is still owned here, the next block must come in another frame.
    EXPECT_NE(next, held);
    EXPECT_EQ(held->getRaw(), copy);

    // A consumer that lets go of each block before asking for the next one gets the two frames in turn.
    const Frame* released = held.get();
    held.reset();
    const auto third = rig.run(stereoNoise(1024, 0.1f, ++seed));
    // Once released, the earlier frame's storage is reused. The filter alternates between two
    // frames.
    EXPECT_EQ(third.get(), released);
    EXPECT_NE(third, next);
}

TEST(Watermark, FrameHoldingANonFiniteSampleIsLeftAsItIs) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Rig rig;
        auto in = stereoNoise(60 * 256, 0.1f, 9);
        // A single bad value in the left channel of frame 50, sample 100.
        in[2 * (50 * 256 + 100)] = bad;
        const auto out = rig.stream(in, 1024, 48000);
        for (size_t i = 0; i < out.size(); ++i) {
            if (i != 2 * (50 * 256 + 100)) {
                // The bad sample is skipped. Every other output sample, including those of
                // neighbouring frames, must stay finite.
                ASSERT_TRUE(std::isfinite(out[i])) << i;
            }
        }
        // Frame 50 passes through untouched, while frame 51 is marked again.
        EXPECT_TRUE(bitIdentical(&out[2 * 50 * 256], &in[2 * 50 * 256], 2 * 256));
        EXPECT_FALSE(bitIdentical(&out[2 * 51 * 256], &in[2 * 51 * 256], 2 * 256));
    }
}

// What a reader recovers from a marked stream at one rate, and how loud the mark is.
struct RoundTrip {
    double qimCorrect = 0;  // share of QIM frames whose chip reads back right
    double svdCorrect = 0;
    double markedShare = 0;  // share of frames past the first 40 that carry a chip
    double qimMarkedCorrect = 0;  // the same shares over chip-carrying frames only
    double svdMarkedCorrect = 0;
    std::string qimText;  // the nearest book symbol of every 35 chips, by position in the sequence
    std::string svdText;
    double minWindowSnr = 1e9;  // dB, input against output minus input, over windows of eight frames
};

// Returns 0 for an empty whole, for instance when no frame of a method was marked, rather than
// dividing by zero.
double share(size_t part, size_t whole) { return whole == 0 ? 0.0 : static_cast<double>(part) / whole; }

// The stream runs 600 frames: 40 unmarked, then positions 40 .. 279 in QIM, the whole sequence in SVD, and
// positions 0 .. 39 in QIM again, so that every chip is read once per method.
RoundTrip roundTrip(const std::string& text, const std::vector<float>& in, uint32_t n, size_t rate) {
    Rig rig(text);
    // Blocks of 4n values are four frames each, at whatever rate n belongs to.
    const auto out = rig.stream(in, 4 * n, rate);
    const auto chips = wmtest::readChips(out, n);
    const auto seq = chipSequence(text);
    const size_t m = seq.size();
    // Slot 0 collects SVD reads and slot 1 QIM reads, indexed by position in the sequence.
    std::vector<float> byPosition[2] = {std::vector<float>(m, 0.0f), std::vector<float>(m, 0.0f)};  // SVD, QIM
    size_t frames[2] = {0, 0};
    size_t right[2] = {0, 0};
    size_t markedFrames[2] = {0, 0};
    size_t markedRight[2] = {0, 0};
    for (size_t j = 40; j < chips.qim.size(); ++j) {
        // A frame counts as QIM when (j / m) is even, the same rule by which the filter toggles
        // methods after each pass.
        const size_t isQim = (j / m) % 2 == 0 ? 1 : 0;
        const float read = isQim ? chips.qim[j] : chips.svd[j];
        const bool ok = read == seq[j % m];
        byPosition[isQim][j % m] = read;
        frames[isQim] += 1;
        right[isQim] += ok;
        // A frame counts as marked if any of its bytes differ from the input.
        if (!bitIdentical(&out[2 * j * n], &in[2 * j * n], 2 * n)) {
            markedFrames[isQim] += 1;
            markedRight[isQim] += ok;
        }
    }
    RoundTrip result;
    result.qimCorrect = share(right[1], frames[1]);
    result.svdCorrect = share(right[0], frames[0]);
    result.markedShare = share(markedFrames[0] + markedFrames[1], frames[0] + frames[1]);
    result.qimMarkedCorrect = share(markedRight[1], markedFrames[1]);
    result.svdMarkedCorrect = share(markedRight[0], markedFrames[0]);
    // One symbol per 35 chips, taken from the reads at that code's start. A sequence of 280 chips
    // gives eight symbols.
    for (size_t c = 0; c < m; c += 35) {
        result.qimText += wmtest::nearestSymbol(&byPosition[1][c]);
        result.svdText += wmtest::nearestSymbol(&byPosition[0][c]);
    }
    const size_t window = 8 * n;
    // Windows of eight frames start at frame 40, counted in per-channel samples. The inner loop
    // runs over the interleaved values of both channels.
    for (size_t start = 40 * n; start + window <= in.size() / 2; start += window) {
        double signal = 0.0;
        double mark = 0.0;
        for (size_t i = 2 * start; i < 2 * (start + window); ++i) {
            signal += static_cast<double>(in[i]) * in[i];
            const double d = static_cast<double>(out[i]) - in[i];
            mark += d * d;
        }
        // Windows the filter left unchanged have mark == 0. They are skipped, so an unmarked
        // stretch cannot raise the minimum to infinity.
        if (mark > 0.0) result.minWindowSnr = std::min(result.minWindowSnr, 10.0 * std::log10(signal / mark));
    }
    return result;
}

std::string summary(const RoundTrip& r) {
    char line[200];
    // snprintf cuts the line at 199 characters, so very long texts would be cut off.
    std::snprintf(line, sizeof(line),
                  "QIM %.4f SVD %.4f; %.2f of frames marked, of those QIM %.4f SVD %.4f; min window SNR %.1f dB; "
                  "read %s / %s",
                  r.qimCorrect, r.svdCorrect, r.markedShare, r.qimMarkedCorrect, r.svdMarkedCorrect, r.minWindowSnr,
                  r.qimText.c_str(), r.svdText.c_str());
    return line;
}

// The mark moves 11 (QIM) or one singular value of 16 (SVD) of the N bins of a frame by a fraction of a lattice
// step of about half the band's mean magnitude: over any window it stays well below the signal.
constexpr double MIN_WINDOW_SNR_DB = 18.0;

TEST(Watermark, ReaderRecoversTheTextFromBroadbandNoiseAtEveryRate) {
    struct Case {
        uint32_t rate;
        double minQim;
        double minSvd;
    };
    // At 8000 Hz a frame is 32 samples and the edge cross-fades cover most of it.
    const Case cases[] = {
        {8000, 0.75, 0.85},   {11025, 0.99, 0.97}, {16000, 0.99, 0.97}, {22050, 0.99, 0.97},
        {24000, 0.99, 0.97},  {32000, 0.99, 0.97}, {44100, 0.99, 0.97}, {48000, 0.99, 0.97},
        {88200, 0.99, 0.97},  {96000, 0.99, 0.97}, {192000, 0.99, 0.97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        // The frame length for the rate; roundTrip needs the same n as the filter uses.
        const uint32_t n = getFrameSize(c.rate);
        // The rate doubles as the noise seed.
        const RoundTrip r = roundTrip("Z3NTA", sweptNoise(600 * n, c.rate), n, c.rate);
        RecordProperty("noise_" + std::to_string(c.rate), summary(r));
        EXPECT_GE(r.qimCorrect, c.minQim);
        EXPECT_GE(r.svdCorrect, c.minSvd);
        // The expectation is the five letters followed by three '-' symbols, for eight symbols in
        // all.
        EXPECT_EQ(r.qimText, "Z3NTA---");
        EXPECT_EQ(r.svdText, "Z3NTA---");
        EXPECT_GE(r.minWindowSnr, MIN_WINDOW_SNR_DB);
    }
}

TEST(Watermark, TonalMusicIsMarkedWhereItMayBeAndReadsBackThere) {
    // Every rate the filter supports, paired with its frame length. The rate also serves as the
    // music seed.
    for (const auto& [rate, n] : PROCESS_LEN_MAP) {
        SCOPED_TRACE(rate);
        const RoundTrip r = roundTrip("K7Q2", musicLike(600 * n, rate, rate), n, rate);
        RecordProperty("music_" + std::to_string(rate), summary(r));
        // Runs of concentrated frames carry no chip; at the short frames of the low rates the notes' harmonics
        // make that about half of them.
        EXPECT_GE(r.markedShare, 0.4) << summary(r);
        // Frames shorter than 128 samples get the lower accuracy thresholds.
        const bool shortFrames = n < 128;
        EXPECT_GE(r.qimMarkedCorrect, shortFrames ? 0.85 : 0.98) << summary(r);
        EXPECT_GE(r.svdMarkedCorrect, shortFrames ? 0.8 : 0.93) << summary(r);
        EXPECT_GE(r.minWindowSnr, MIN_WINDOW_SNR_DB) << summary(r);
    }
}

}  // namespace
}  // namespace tolv::filters
