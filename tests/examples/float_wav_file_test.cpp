#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder_library/test_files.h"
#include "excerpt/resample_excerpt.h"
#include "float_wav_header.h"
#include "wav_files.h"

namespace scene {
namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

struct Chunk {
    std::string id;
    size_t body;  // offset of the chunk's first byte after its 8-byte header
    uint32_t size;
};

// The chunks inside RIFF/WAVE as a reader walks them: header, body, pad byte after an odd size.
std::vector<Chunk> chunks(const std::vector<uint8_t>& file) {
    std::vector<Chunk> list;
    for (size_t at = 12; at + 8 <= file.size();) {
        Chunk c{std::string(file.begin() + at, file.begin() + at + 4), at + 8, le32(file, at + 4)};
        list.push_back(c);
        at = c.body + c.size + (c.size & 1);
    }
    return list;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FloatWavFile : public ::testing::Test {
protected:
    std::string path_ = (std::filesystem::temp_directory_path() /
                         ("float_wav_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav"))
                            .string();
    void TearDown() override { std::remove(path_.c_str()); }
};

struct Layout {
    uint16_t channels;
    uint32_t rate;
    uint32_t frames;
};

TEST_F(FloatWavFile, CarriesExtendedFormatAndFactChunkWithSizesThatAddUp) {
    for (const Layout& l : {Layout{2, 48000, 1000}, Layout{1, 8000, 0}, Layout{6, 192000, 3}, Layout{1, 44100, 7}}) {
        SCOPED_TRACE(testing::Message() << l.channels << " channels, " << l.rate << " Hz, " << l.frames << " frames");
        std::vector<float> samples(size_t{l.channels} * l.frames);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.001f * static_cast<float>(i) - 0.5f;
        std::string error;
        ASSERT_TRUE(writeFloatWav(path_, samples, l.channels, l.rate, error)) << error;

        const std::vector<uint8_t> file = readFile(path_);
        ASSERT_GE(file.size(), 12u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "WAVE");
        EXPECT_EQ(le32(file, 4), file.size() - 8);

        const std::vector<Chunk> list = chunks(file);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].id, "fmt ");
        EXPECT_EQ(list[1].id, "fact");
        EXPECT_EQ(list[2].id, "data");

        const Chunk& fmt = list[0];
        ASSERT_EQ(fmt.size, 18u);
        const uint16_t blockAlign = le16(file, fmt.body + 12);
        EXPECT_EQ(le16(file, fmt.body), 3);  // WAVE_FORMAT_IEEE_FLOAT
        EXPECT_EQ(le16(file, fmt.body + 2), l.channels);
        EXPECT_EQ(le32(file, fmt.body + 4), l.rate);
        EXPECT_EQ(blockAlign, 4 * l.channels);
        EXPECT_EQ(le32(file, fmt.body + 8), l.rate * blockAlign);
        EXPECT_EQ(le16(file, fmt.body + 14), 32);
        EXPECT_EQ(le16(file, fmt.body + 16), 0);  // extension size

        ASSERT_EQ(list[1].size, 4u);
        EXPECT_EQ(le32(file, list[1].body), l.frames);

        const Chunk& data = list[2];
        EXPECT_EQ(data.size, samples.size() * 4);
        EXPECT_EQ(data.body + data.size, file.size());
        EXPECT_EQ(data.body, kFloatWavHeaderSize);
        ASSERT_LE(data.body + data.size, file.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            float v;
            const uint32_t bits = le32(file, data.body + 4 * i);
            std::memcpy(&v, &bits, sizeof v);
            ASSERT_EQ(v, samples[i]) << "sample " << i;
        }
    }
}

TEST_F(FloatWavFile, ReadsBackThroughTheDecodersWavReader) {
    std::vector<float> samples(2 * 480);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 ? -0.25f : 0.75f) * static_cast<float>(i % 17);
    std::string error;
    ASSERT_TRUE(writeFloatWav(path_, samples, 2, 48000, error)) << error;
    Recording recording;
    ASSERT_TRUE(readRecording(path_, recording, error)) << error;
    EXPECT_EQ(recording.rate, 48000u);
    EXPECT_EQ(recording.channels, 2u);
    EXPECT_EQ(recording.samples, samples);
}

TEST(FloatWavHeader, RefusesWhatRiffSizesCannotHold) {
    // The last frame count whose data still fits the 32-bit RIFF size, and the first that does not.
    const uint64_t lastMono = (uint64_t{UINT32_MAX} - kFloatWavHeaderSize) / 4;
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint64_t frames;
        bool written;
    };
    for (const Case& c : {Case{1, 48000, lastMono, true}, Case{1, 48000, lastMono + 1, false},
                          Case{2, 48000, uint64_t{1} << 30, false}, Case{0, 48000, 10, false},
                          Case{16384, 48000, 1, false}, Case{2, UINT32_MAX, 1, false}}) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.rate << " Hz, " << c.frames << " frames");
        const auto header = floatWavHeader(c.channels, c.rate, c.frames);
        ASSERT_EQ(header.has_value(), c.written);
        if (header) {
            EXPECT_EQ(header->size(), kFloatWavHeaderSize);
            EXPECT_EQ(le32(*header, 4), kFloatWavHeaderSize - 8 + 4 * c.frames * c.channels);
        }
    }
}

TEST_F(FloatWavFile, InterleavedSamplesThatDoNotFillTheLastFrameAreRefused) {
    std::string error;
    EXPECT_FALSE(writeFloatWav(path_, std::vector<float>(5), 2, 48000, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(writeFloatWav(path_, std::vector<float>(4), 0, 48000, error));
}

// The scene is streamed into its file block by block: the file is the one a single write of all samples gives, and
// the writer finds the loudest sample as the decoder does (signed, the first of equal maxima, across blocks) and
// the largest magnitude for the peak it prints.
TEST_F(FloatWavFile, WrittenInBlocksIsTheFileOfOneWriteAndFindsTheLoudestSampleAsTheDecoder) {
    std::vector<float> samples(2 * 1000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
    samples[777] = 0.9f;     // the loudest, a right-channel sample in the last block
    samples[1501] = 0.9f;    // as loud, later: not the one the decoder takes
    samples[1200] = -0.95f;  // the largest magnitude, but negative
    const std::string whole = path_ + ".whole.wav";
    std::string error;
    ASSERT_TRUE(writeFloatWav(whole, samples, 2, 8000, error)) << error;

    FloatWavWriter writer;
    ASSERT_TRUE(writer.open(path_, 2, 8000, 1000, error)) << error;
    for (size_t frame = 0, step = 1; frame < 1000; frame += step, step = std::min<size_t>(step * 3, 1000 - frame))
        ASSERT_TRUE(writer.write(samples.data() + 2 * frame, std::min<size_t>(step, 1000 - frame), error)) << error;
    ASSERT_TRUE(writer.close(error)) << error;
    EXPECT_EQ(readFile(path_), readFile(whole));
    std::remove(whole.c_str());

    EXPECT_EQ(writer.loudestSample(), 777u);
    EXPECT_EQ(writer.peak(), 0.95f);
    const kestrum::ExcerptBounds decoders = kestrum::excerptBounds(samples, 2, 8000);
    EXPECT_EQ(decoderExcerpt(writer.loudestSample(), 2, 8000, samples.size()).startFrame, decoders.start / 2);
}

TEST_F(FloatWavFile, WriterHoldsToTheFrameCountItsHeaderAnnounces) {
    const std::vector<float> block(2 * 10, 0.25f);
    std::string error;
    FloatWavWriter over;
    ASSERT_TRUE(over.open(path_, 2, 48000, 15, error)) << error;
    EXPECT_TRUE(over.write(block.data(), 10, error)) << error;
    EXPECT_FALSE(over.write(block.data(), 10, error));
    EXPECT_FALSE(error.empty());

    FloatWavWriter under;
    error.clear();
    ASSERT_TRUE(under.open(path_, 2, 48000, 15, error)) << error;
    EXPECT_TRUE(under.write(block.data(), 10, error)) << error;
    EXPECT_FALSE(under.close(error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(path_)) << "a file shorter than its header announces was put in place";

    FloatWavWriter tooLong;
    std::remove(path_.c_str());
    EXPECT_FALSE(tooLong.open(path_, 2, 192000, uint64_t{1} << 30, error));
    EXPECT_FALSE(std::filesystem::exists(path_)) << "a file was made for a length no WAV file holds";
}

// Until the writer closes, the path keeps what it held and the file beside it announces no samples: not even one
// left by a process killed outright claims more than it holds.
TEST_F(FloatWavFile, UntilClosedLeavesThePathAsItWasAndItsHeaderAnnouncesNoSamples) {
    const std::vector<uint8_t> old = {'k', 'e', 'e', 'p'};
    kestrum::test::writeBytes(path_, old);
    const std::vector<float> block(2 * 10, 0.25f);
    std::string error;
    FloatWavWriter writer;
    ASSERT_TRUE(writer.open(path_, 2, 48000, 20, error)) << error;
    ASSERT_TRUE(writer.write(block.data(), 10, error)) << error;
    EXPECT_EQ(readFile(path_), old);
    // The file beside: in the same folder, named after the path.
    const std::filesystem::path path(path_);
    std::string prefix = ".";
    prefix += path.filename().string();
    prefix += '.';
    std::vector<std::filesystem::path> beside;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) beside.push_back(entry.path());
    ASSERT_EQ(beside.size(), 1u);
    const std::vector<uint8_t> partial = readFile(beside[0].string());
    ASSERT_EQ(partial.size(), kFloatWavHeaderSize + 4 * block.size());
    EXPECT_EQ(le32(partial, 4), kFloatWavHeaderSize - 8);  // RIFF size: the header alone
    const std::vector<Chunk> list = chunks(partial);
    ASSERT_GE(list.size(), 3u);
    EXPECT_EQ(le32(partial, list[1].body), 0u);  // fact: no frames
    EXPECT_EQ(list[2].size, 0u);                 // data: no bytes

    ASSERT_TRUE(writer.write(block.data(), 10, error)) << error;
    ASSERT_TRUE(writer.close(error)) << error;
    EXPECT_FALSE(std::filesystem::exists(beside[0]));
    const std::vector<uint8_t> whole = readFile(path_);
    ASSERT_EQ(whole.size(), kFloatWavHeaderSize + 4 * 2 * block.size());
    EXPECT_EQ(le32(whole, 4), whole.size() - 8);
}

// A --source that names no readable regular file is refused with the system's reason, or with what the path names
// instead; a named pipe without a writer is not opened, so the test would hang if the reader waited on it.
TEST(SourceRecording, ThatCannotBeReadIsRefusedWithTheSystemsReasonOrWhatThePathNames) {
    kestrum::test::TempDir dir;
    const std::string pipe = dir.file("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string regularOnly = ", and a recording is read from a regular file only";
    struct Case {
        const char* name;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"a missing file", dir.file("missing.wav"), "cannot be read: No such file or directory"},
        {"a file in a missing folder", dir.file("missing/take.wav"), "cannot be read: No such file or directory"},
        {"a folder", dir.path(), "cannot be read: Is a directory"},
        {"a named pipe", pipe, "cannot be read: it is a named pipe" + regularOnly},
        {"a device", "/dev/zero", "cannot be read: it is a character device" + regularOnly},
    };
    for (const Case& c : cases) {
        Recording recording;
        std::string error;
        EXPECT_FALSE(readRecording(c.path, recording, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// The decoder reads ten seconds from five seconds before the loudest sample (a right-channel sample counts from the
// next frame); the excerpt is whole only when the recording lasts that long after its start.
TEST(DecoderExcerpt, IsWholeOnlyWhenTheLoudestSampleLiesTheLeadBeforeTheEnd) {
    constexpr uint32_t kRate = 8000;
    constexpr uint64_t kFrames = 12 * kRate;  // a 12 s stereo recording
    constexpr uint64_t kLastWhole = kFrames - 5 * kRate;
    struct Case {
        uint64_t loudestSample;
        uint64_t frames;
        uint64_t startFrame;
        uint64_t readFrames;
    };
    for (const Case& c : {Case{0, kFrames, 0, 10 * kRate}, Case{2 * 4 * kRate + 1, kFrames, 0, 10 * kRate},
                          Case{2 * kLastWhole, kFrames, kLastWhole - 5 * kRate, 10 * kRate},
                          Case{2 * kLastWhole - 1, kFrames, kLastWhole - 5 * kRate, 10 * kRate},
                          Case{2 * kLastWhole + 1, kFrames, kLastWhole + 1 - 5 * kRate, 10 * kRate - 1},
                          Case{2 * (kFrames - 1), kFrames, kFrames - 1 - 5 * kRate, 5 * kRate + 1},
                          Case{0, 9 * kRate, 0, 9 * kRate}}) {
        SCOPED_TRACE(testing::Message() << "loudest sample " << c.loudestSample << " of " << c.frames << " frames");
        const DecoderExcerpt e = decoderExcerpt(c.loudestSample, 2, kRate, 2 * c.frames);
        EXPECT_EQ(e.startFrame, c.startFrame);
        EXPECT_EQ(e.frames, c.readFrames);
        EXPECT_EQ(e.wantedFrames, 10 * kRate);
        EXPECT_EQ(e.whole(), c.readFrames == 10 * kRate);
    }
}

}  // namespace
}  // namespace scene
