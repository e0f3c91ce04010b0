// The excerpt a decode reads from disk in two passes (the loudest sample first, then the excerpt alone) feeds the
// rate trials exactly what the whole recording in memory would, and takes as much memory for a long recording as
// for a short one.
#include "excerpt/recording_excerpt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "excerpt/resample_excerpt.h"
#include "test_files.h"
#include "wav/wav_file_io.h"
#include "wav/wav_stream_reader.h"

namespace kestrum {
namespace {

// Every file here is written at this rate, and the rate is passed straight to excerptBounds and
// resampleExcerpt rather than read back from the header, so the two must agree.
constexpr uint32_t kRate = 8000;

// Deterministic programme in [-0.5, 0.5] with its largest samples where the case puts them.
std::vector<float> programme(size_t samples, const std::vector<size_t>& peaks, float peak = 0.9f) {
    // The sine stays within ±0.3 and the noise within ±0.1, so every unpeaked sample lies within
    // ±0.4. A peak of 0.9 is therefore always the strict maximum, even after 16-bit rounding.
    std::vector<float> v(samples);
    // The fixed seed makes every call with the same length give the same samples, so both formats
    // of a case hold the same programme.
    uint32_t state = 12345;
    for (size_t i = 0; i < samples; ++i) {
        state = state * 1664525u + 1013904223u;
        // `state >> 8` keeps 24 bits, and dividing by 2^24 maps them to [0, 1). After subtracting
        // 0.5 and scaling by 0.2, the noise lies in [-0.1, 0.1).
        v[i] = 0.3f * std::sin(0.013f * static_cast<float>(i)) + 0.2f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
    }
    // Peaks are written over the programme, so each index must lie below `samples`. Two equal
    // peaks both get the same value.
    for (size_t p : peaks) v[p] = peak;
    return v;
}

struct Excerpts {
    std::vector<float> whole;     // resampled from the recording held whole
    std::vector<float> streamed;  // resampled from the excerpt read in two passes
    // The count of interleaved samples held by the excerpt read from disk.
    size_t excerptSamples = 0;
};

// The recording is read twice. The first time it is read whole, and excerptBounds places the
// excerpt within it. The second time it is read through WavStreamReader, which keeps only the
// excerpt. EXPECT rather than ASSERT is used because gtest allows ASSERT only in functions
// returning void.
Excerpts bothWays(const std::string& path, uint32_t targetRate) {
    Excerpts e;
    WavFileIO wav;
    EXPECT_TRUE(wav.open(path));
    const size_t ch = wav.getChannels();
    const ExcerptBounds bounds = excerptBounds(wav.getSamples(), ch, kRate);
    resampleExcerpt(wav.getSamples(), ch, kRate, bounds, targetRate, e.whole, nullptr);

    WavStreamReader reader;
    EXPECT_TRUE(reader.open(path));
    RecordingExcerpt excerpt;
    EXPECT_TRUE(readRecordingExcerpt(reader, path, 0, excerpt));
    // These bounds index into excerpt.samples, not the file. The same resample call gives the same
    // output only if that buffer is exactly the file's excerpt.
    resampleExcerpt(excerpt.samples, ch, kRate, excerpt.bounds, targetRate, e.streamed, nullptr);
    e.excerptSamples = excerpt.samples.size();
    return e;
}

TEST(RecordingExcerpt, ReadInTwoPassesItResamplesToExactlyWhatTheWholeRecordingGives) {
    const size_t S = kRate;
    // The reader's batch size lets cases put a peak on either side of the boundary between its
    // fourth and fifth batches.
    const size_t batch = WavStreamReader::kBatchSamples;
    struct Case {
        const char* name;
        uint16_t channels;
        size_t frames;
        std::vector<size_t> peaks;  // interleaved indices of the largest samples
    };
    const Case cases[] = {
        {"mono, peak at 30 s of 60", 1, 60 * S, {30 * S}},
        {"mono, peak in the first 5 s", 1, 60 * S, {2 * S}},
        {"mono, peak near the end: the excerpt runs into it", 1, 30 * S, {29 * S}},
        {"mono, shorter than the excerpt", 1, 3 * S, {S}},
        {"stereo, peak in the right channel", 2, 40 * S, {2 * 20 * S + 1}},
        {"stereo, equal maxima: the first counts", 2, 40 * S, {2 * 12 * S, 2 * 30 * S}},
        {"three channels, peak in the last channel", 3, 30 * S, {3 * 15 * S + 2}},
        {"stereo, peak on the last sample of a batch", 2, 30 * S, {4 * batch - 1}},
        {"stereo, peak on the first sample of a batch", 2, 30 * S, {4 * batch}},
        {"stereo, a trailing incomplete frame", 2, 20 * S, {2 * 10 * S}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        std::vector<float> samples = programme(c.channels * c.frames, c.peaks);
        // One extra sample leaves the sample count one more than a multiple of the channel count.
        if (std::string(c.name).find("incomplete") != std::string::npos) samples.push_back(0.1f);
        for (const bool pcm16 : {false, true}) {
            // Each case writes over the same two file names, because writeBytes truncates.
            const std::string path = dir.file(std::string(pcm16 ? "pcm16" : "float") + ".wav");
            test::writeBytes(path, pcm16 ? test::pcm16WavFromFloat(samples, c.channels, kRate)
                                         : test::float32Wav(samples, c.channels, kRate));
            // At 8000 the excerpt is only mixed down, while 16000 also runs the rate conversion.
            for (const uint32_t target : {kRate, 16000u}) {
                const Excerpts e = bothWays(path, target);
                // This guards against two empty results passing the equality below.
                ASSERT_FALSE(e.whole.empty()) << c.name;
                // The comparison is exact per sample, with no tolerance.
                EXPECT_EQ(e.streamed, e.whole) << c.name << (pcm16 ? ", 16-bit" : ", float") << " at " << target;
            }
        }
    }
}

// The excerpt is placed by the most positive sample, not by the largest magnitude: here a negative sample larger in
// magnitude lies early, the most positive one late, so the two rules would put the excerpt 15 s apart.
TEST(RecordingExcerpt, StartsFiveSecondsBeforeTheMostPositiveSampleNotALargerNegativeOne) {
    const size_t S = kRate;
    struct Case {
        const char* name;
        uint16_t channels;
        size_t negative;  // interleaved indices
        size_t positive;
        // For the stereo case, the positive sample at index 2 × 22S + 1 belongs to frame 22S + 1
        // by this rule. Five seconds before that is 17S + 1.
        size_t startFrame;  // five seconds before the positive sample's frame
    };
    const Case cases[] = {
        {"mono", 1, 7 * S, 22 * S, 17 * S},
        // A right-channel sample counts from the next frame.
        {"stereo, the negative sample on the left, the positive one on the right", 2, 2 * 7 * S, 2 * 22 * S + 1,
         17 * S + 1},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        std::vector<float> samples = programme(c.channels * 30 * S, {c.positive});
        // At -0.95 this sample outweighs the 0.9 peak in magnitude while being smaller as a signed
        // value.
        samples[c.negative] = -0.95f;
        for (const bool pcm16 : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (pcm16 ? ", 16-bit" : ", float"));
            const std::string path = dir.file(std::string(pcm16 ? "pcm16" : "float") + ".wav");
            test::writeBytes(path, pcm16 ? test::pcm16WavFromFloat(samples, c.channels, kRate)
                                         : test::float32Wav(samples, c.channels, kRate));
            WavFileIO wav;
            ASSERT_TRUE(wav.open(path));
            const std::vector<float>& whole = wav.getSamples();
            // This checks the premise after 16-bit rounding too: roughly -31129 against 29490.
            ASSERT_LT(whole[c.negative], -whole[c.positive]);
            // The start is an interleaved index, so it is the frame times the channel count.
            EXPECT_EQ(excerptBounds(whole, c.channels, kRate).start, c.startFrame * c.channels);

            WavStreamReader reader;
            ASSERT_TRUE(reader.open(path));
            RecordingExcerpt excerpt;
            ASSERT_TRUE(readRecordingExcerpt(reader, path, 0, excerpt));
            // The excerpt buffer begins at the excerpt itself, so its own start is 0.
            EXPECT_EQ(excerpt.bounds.start, 0u);
            ASSERT_GE(excerpt.samples.size(), 10 * S * c.channels);
            const auto from = whole.begin() + static_cast<std::ptrdiff_t>(c.startFrame * c.channels);
            // std::equal reads as many samples from `whole` as the excerpt holds, so every held
            // sample must match the whole-file read at the same position.
            EXPECT_TRUE(std::equal(excerpt.samples.begin(), excerpt.samples.end(), from))
                << "the excerpt does not start at frame " << c.startFrame;
        }
    }
}

TEST(RecordingExcerpt, ItsSizeIsTheExcerptsWhateverTheRecordingsLength) {
    // 79 blocks of 1024 stereo frames at 8 kHz: floor(10 x 8000 / 1024) + 1.
    const size_t expected = 79 * 1024 * 2;
    test::TempDir dir;
    // The peak index seconds × kRate is interleaved, so in stereo it falls at frame seconds ×
    // kRate / 2, halfway through: 10 s in the short file and 100 s in the long one. The excerpt
    // fits in both.
    for (const size_t seconds : {20, 200}) {
        const std::string path = dir.file("long.wav");
        test::writeBytes(path, test::pcm16WavFromFloat(programme(2 * seconds * kRate, {seconds * kRate}), 2, kRate));
        WavStreamReader reader;
        ASSERT_TRUE(reader.open(path));
        // The count is of interleaved samples, not frames.
        EXPECT_EQ(reader.sampleCount(), 2 * seconds * kRate);
        RecordingExcerpt excerpt;
        ASSERT_TRUE(readRecordingExcerpt(reader, path, 0, excerpt));
        EXPECT_EQ(excerpt.samples.size(), expected) << seconds << " s";
        // The capacity bound shows that no spare storage grows with the recording's length.
        EXPECT_LE(excerpt.samples.capacity(), expected) << seconds << " s";
    }
}

TEST(WavStreamReader, ItsBatchesHoldTheSamplesTheWholeFileReaderHolds) {
    test::TempDir dir;
    // Seven samples past three whole batches leave a short final batch.
    std::vector<float> floats = programme(3 * WavStreamReader::kBatchSamples + 7, {});
    // Vector equality uses ==, under which a NaN never equals itself. For the comparison below to
    // hold, neither reader may return a NaN at this position.
    floats[5] = std::nanf("");
    floats[6] = INFINITY;
    auto cut = test::float32Wav(floats, 1, kRate);
    // Cutting 5 bytes from 4-byte samples drops the last sample and one byte of the one before it.
    // The header still declares the full length.
    cut.resize(cut.size() - 5);  // the file ends inside its last sample but one
    const std::vector<std::vector<uint8_t>> files = {test::pcm16WavFromFloat(floats, 1, kRate),
                                                     test::float32Wav(floats, 1, kRate), cut};
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string path = dir.file("file.wav");
        test::writeBytes(path, files[f]);
        WavFileIO wav;
        ASSERT_TRUE(wav.open(path)) << f;
        WavStreamReader reader;
        ASSERT_TRUE(reader.open(path)) << f;
        std::vector<float> all, batch;
        // An empty batch marks the end of the samples.
        for (reader.nextBatch(batch); !batch.empty(); reader.nextBatch(batch)) all.insert(all.end(), batch.begin(), batch.end());
        EXPECT_EQ(all, wav.getSamples()) << f;
        // From any sample on, as far as asked.
        reader.seekSample(WavStreamReader::kBatchSamples - 3);
        // Starting three samples before the first batch boundary, ten samples cross into the
        // second batch: indices kBatchSamples - 3 to kBatchSamples + 6.
        reader.nextBatch(batch, 10);
        EXPECT_EQ(batch, std::vector<float>(wav.getSamples().begin() + WavStreamReader::kBatchSamples - 3,
                                            wav.getSamples().begin() + WavStreamReader::kBatchSamples + 7))
            << f;
    }
}

TEST(WavStreamReader, AFileItCannotReadIsRefusedWithTheWholeFileReadersMessage) {
    test::TempDir dir;
    const std::string text = dir.file("text.wav"), missing = dir.file("missing.wav");
    // Five bytes of text, too short to be any WAV header.
    test::writeBytes(text, {'h', 'e', 'l', 'l', 'o'});
    for (const std::string& path : {text, missing}) {
        testing::internal::CaptureStdout();
        WavFileIO wav;
        EXPECT_FALSE(wav.open(path));
        const std::string expected = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        WavStreamReader reader;
        EXPECT_FALSE(reader.open(path));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        // The batch is pre-filled so the test shows that a reader whose open failed empties it.
        std::vector<float> batch{1.0f};
        reader.nextBatch(batch);
        EXPECT_TRUE(batch.empty());
    }
}

}  // namespace
}  // namespace kestrum
