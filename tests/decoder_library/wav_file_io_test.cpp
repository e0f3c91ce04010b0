/*
 * Checks that WavFileIO turns WAV files into interleaved float samples, or refuses them. Inputs
 * are files written by sox and byte images built by hand from riff, chunk and fmtBody, each
 * written to a temporary directory and opened by a fresh WavFileIO. The tests cover chunk order
 * and padding, fmt sizes and sub-formats, and truncated or mis-sized data. On every refusal they
 * require a WavParseResult, a closed object, no samples and the printed "open file … failed.."
 * line. Last come the 16-bit conversion and the header that setFormat fills without a file.
 */
#include "wav/wav_file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "test_files.h"

namespace kestrum {
namespace {

using test::chunk;
using test::FmtSpec;
using test::fmtBody;
using test::riff;

// The division is done in double before the cast, so -32768 maps slightly below -1: -32768 / 32767
// ≈ -1.0000305, the same value pcm16ToFloat gives.
std::vector<float> expectedPcm16(const std::vector<int16_t>& v) {
    std::vector<float> out;
    for (int16_t s : v) out.push_back(static_cast<float>(s / 32767.0));
    return out;
}

TEST(WavFileIO, ReadsFilesWrittenBySoxExactly) {
    test::TempDir dir;
    const std::vector<int16_t> ints = {0, 1, -1, 32767, -32768, 100, -100, 5, 12345, -23456, 7, -7};
    // sox carries samples as 32-bit integers inside, so the floats are chosen to survive that exactly.
    const std::vector<float> floats = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.0009765625f, -0.25f, 0.00006103515625f,
                                       0.75f, -0.125f, -0.625f, 0.375f};
    // These are headerless raw files; sox is told their layout through the -t raw options in each
    // case.
    test::writeBytes(dir.file("s16.raw"), test::pcm16Bytes(ints));
    test::writeBytes(dir.file("f32.raw"), test::float32Bytes(floats));
    struct Case {
        const char* name;
        const char* input;   // raw input options and file
        const char* output;  // output options
        size_t channels;
        size_t rate;
        bool isFloat;
    };
    const Case cases[] = {
        {"mono16", "-r 8000 -e signed-integer -b 16 -c 1 s16.raw", "", 1, 8000, false},
        {"stereo16", "-r 44100 -e signed-integer -b 16 -c 2 s16.raw", "", 2, 44100, false},
        {"quad16_extensible", "-r 48000 -e signed-integer -b 16 -c 4 s16.raw", "", 4, 48000, false},
        {"mono_float", "-r 16000 -e floating-point -b 32 -c 1 f32.raw", "-e floating-point -b 32", 1, 16000, true},
        {"stereo_float", "-r 96000 -e floating-point -b 32 -c 2 f32.raw", "-e floating-point -b 32", 2, 96000, true},
    };
    for (const Case& c : cases) {
        const std::string out = dir.file(std::string(c.name) + ".wav");
        // The command runs inside the temporary directory so the raw file names in the case
        // strings resolve.
        ASSERT_TRUE(test::run("cd " + dir.path() + " && sox -t raw " + c.input + " " + c.output + " " + out))
            << "sox failed for " << c.name;
        WavFileIO wav;
        ASSERT_TRUE(wav.open(out)) << c.name;
        EXPECT_EQ(wav.getChannels(), c.channels) << c.name;
        EXPECT_EQ(wav.getSampleRate(), c.rate) << c.name;
        // The block holds 1024 frames of every channel, for example 4096 samples for the
        // four-channel file.
        EXPECT_EQ(wav.getBlockSamples(), 1024 * c.channels) << c.name;
        // The same twelve values come back whatever the channel count, since the samples are
        // returned interleaved.
        EXPECT_EQ(wav.getSamples(), c.isFloat ? floats : expectedPcm16(ints)) << c.name;
    }
}

TEST(WavFileIO, SkipsListAndOtherChunksWithTheirPadByte) {
    const std::vector<int16_t> ints = {1000, -1000, 32767, -32768};
    // The LIST body is INFO, then an ICMT sub-chunk of 5 bytes, "hello", and its own pad byte: 18
    // bytes.
    std::vector<uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0};
    info.push_back('x');  // odd-sized chunk: the reader must skip the pad byte as well
    FmtSpec f;
    f.channels = 2;
    f.rate = 22050;
    test::TempDir dir;
    // The LIST chunk is placed before fmt, between fmt and data (with a 3-byte bext chunk, also
    // odd), and after data. The reader must find fmt and data in every order.
    const std::vector<std::vector<uint8_t>> layouts[] = {
        {chunk("LIST", info), chunk("fmt ", fmtBody(f)), chunk("data", test::pcm16Bytes(ints))},
        {chunk("fmt ", fmtBody(f)), chunk("LIST", info), chunk("bext", {1, 2, 3}), chunk("data", test::pcm16Bytes(ints))},
        {chunk("fmt ", fmtBody(f)), chunk("data", test::pcm16Bytes(ints)), chunk("LIST", info)},
    };
    for (size_t i = 0; i < std::size(layouts); ++i) {
        test::writeBytes(dir.file("list.wav"), riff(layouts[i]));
        WavFileIO wav;
        ASSERT_TRUE(wav.open(dir.file("list.wav"))) << i;
        EXPECT_EQ(wav.getChannels(), 2u);
        EXPECT_EQ(wav.getSampleRate(), 22050u);
        EXPECT_EQ(wav.getSamples(), expectedPcm16(ints)) << i;
    }
}

TEST(WavFileIO, AcceptsEveryFmtChunkSizeAndExtensibleSubFormat) {
    const std::vector<int16_t> ints = {3, -3, 300, -300};
    // 1.5 is above full scale but is expected back unchanged, so float samples are not clipped.
    const std::vector<float> floats = {0.25f, -0.5f, 0.125f, 1.5f};
    struct Case {
        FmtSpec fmt;
        bool isFloat;
    };
    // Plain PCM and float are tried with fmt sizes 16, 18 and 40. The 0xFFFE extensible entries
    // let their sub-format choose PCM (1) or float (3).
    const Case cases[] = {
        {{1, 1, 8000, 16, 16, 1}, false},    {{1, 1, 8000, 16, 18, 1}, false},
        {{1, 1, 8000, 16, 40, 1}, false},    {{0xFFFE, 2, 8000, 16, 40, 1}, false},
        {{3, 1, 8000, 32, 16, 1}, true},     {{3, 1, 8000, 32, 18, 1}, true},
        {{0xFFFE, 1, 8000, 32, 40, 3}, true},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const auto data = c.isFloat ? test::float32Bytes(floats) : test::pcm16Bytes(ints);
        test::writeBytes(dir.file("f.wav"), riff({chunk("fmt ", fmtBody(c.fmt)), chunk("data", data)}));
        WavFileIO wav;
        ASSERT_TRUE(wav.open(dir.file("f.wav"))) << c.fmt.formatCode << " size " << c.fmt.size;
        EXPECT_EQ(wav.getSamples(), c.isFloat ? floats : expectedPcm16(ints));
    }
}

TEST(WavFileIO, RejectsWhatItCannotDecodeAsNotOpen) {
    auto withFmt = [](FmtSpec f, std::vector<uint8_t> data = {0, 0, 0, 0}) {
        return riff({chunk("fmt ", fmtBody(f)), chunk("data", data)});
    };
    auto fmt = [](uint16_t code, uint16_t channels, uint16_t bits, uint32_t size = 16, uint16_t sub = 1) {
        FmtSpec f;
        f.formatCode = code;
        f.channels = channels;
        f.bits = bits;
        f.size = size;
        f.subFormat = sub;
        return f;
    };
    std::vector<uint8_t> textFile(200, 'a');
    std::vector<uint8_t> notWave = riff({});
    notWave[8] = 'A';  // "AAVE"
    std::vector<uint8_t> fmt20 = fmtBody(fmt(1, 1, 16, 18));
    // An 18-byte fmt body padded to 20, a size that must be refused as BadFmtSize.
    fmt20.resize(20, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        WavParseResult result;
    };
    // "data before fmt" reports MissingFmt, so fmt must come before data. An extensible format
    // code in an 18-byte fmt is reported as UnsupportedFormat, not BadFmtSize.
    const Case cases[] = {
        {"empty file", {}, WavParseResult::NotRiffWave},
        {"text file", textFile, WavParseResult::NotRiffWave},
        {"not WAVE", notWave, WavParseResult::NotRiffWave},
        {"no chunks", riff({}), WavParseResult::MissingFmt},
        {"data before fmt", riff({chunk("data", {0, 0}), chunk("fmt ", fmtBody(FmtSpec{}))}), WavParseResult::MissingFmt},
        {"no data", riff({chunk("fmt ", fmtBody(FmtSpec{}))}), WavParseResult::MissingData},
        {"fmt of 20 bytes", riff({chunk("fmt ", fmt20), chunk("data", {0, 0})}), WavParseResult::BadFmtSize},
        {"fmt cut short", riff({chunk("fmt ", std::vector<uint8_t>(10, 1))}), WavParseResult::BadFmtSize},
        {"zero channels", withFmt(fmt(1, 0, 16)), WavParseResult::NoChannels},
        {"33 channels", withFmt(fmt(1, 33, 16)), WavParseResult::TooManyChannels},
        {"65535 channels", withFmt(fmt(1, 65535, 16)), WavParseResult::TooManyChannels},
        {"8-bit PCM", withFmt(fmt(1, 1, 8)), WavParseResult::UnsupportedFormat},
        {"24-bit PCM", withFmt(fmt(1, 1, 24)), WavParseResult::UnsupportedFormat},
        {"32-bit integer PCM", withFmt(fmt(1, 1, 32)), WavParseResult::UnsupportedFormat},
        {"64-bit float", withFmt(fmt(3, 1, 64)), WavParseResult::UnsupportedFormat},
        {"16-bit float", withFmt(fmt(3, 1, 16)), WavParseResult::UnsupportedFormat},
        {"A-law", withFmt(fmt(6, 1, 16)), WavParseResult::UnsupportedFormat},
        {"extensible A-law", withFmt(fmt(0xFFFE, 1, 16, 40, 6)), WavParseResult::UnsupportedFormat},
        {"extensible in an 18-byte fmt", withFmt(fmt(0xFFFE, 1, 16, 18)), WavParseResult::UnsupportedFormat},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        test::writeBytes(dir.file("bad.wav"), c.bytes);
        WavFileIO wav;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(wav.open(dir.file("bad.wav"))) << c.name;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(wav.isOpen()) << c.name;
        EXPECT_EQ(wav.lastParseResult(), c.result) << c.name;
        EXPECT_TRUE(wav.getSamples().empty()) << c.name;
        // Every refusal prints the failure line, whatever its cause.
        EXPECT_NE(printed.find("open file " + dir.file("bad.wav") + " failed.."), std::string::npos) << c.name;
    }
}

TEST(WavFileIO, PathsThatAreNotRegularFilesDoNotOpen) {
    test::TempDir dir;
    const std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A missing file, a directory, a FIFO and an empty path must each fail with exactly one
    // printed line and no samples.
    for (const std::string& path : {dir.file("missing.wav"), dir.path(), fifo, std::string()}) {
        WavFileIO wav;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(wav.open(path)) << path;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "open file " + path + " failed..\n");
        EXPECT_FALSE(wav.isOpen());
    }
}

TEST(WavFileIO, SampleCountFollowsTheBytesPresentNotTheDeclaredSize) {
    const std::vector<int16_t> ints = {10, 20, 30};
    FmtSpec f;
    struct Case {
        const char* name;
        uint32_t declared;
        std::vector<uint8_t> data;
        size_t samples;
    };
    std::vector<uint8_t> oddData = test::pcm16Bytes(ints);
    oddData.push_back(0x7F);
    // Samples follow the bytes actually present. A declared size of 4 over 6 bytes gives 2
    // samples; 7 bytes give 3, with the trailing half sample dropped.
    const Case cases[] = {
        {"claims 4 GiB", 0xFFFFFFFFu, test::pcm16Bytes(ints), 3},
        {"claims more than present", 100, test::pcm16Bytes(ints), 3},
        {"claims fewer than present", 4, test::pcm16Bytes(ints), 2},
        {"odd byte count", 7, oddData, 3},
        {"no samples", 0, {}, 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        // The data chunk is built by hand so that its declared size can differ from the bytes that
        // follow.
        std::vector<uint8_t> dataChunk;
        test::putTag(dataChunk, "data");
        test::put32(dataChunk, c.declared);
        dataChunk.insert(dataChunk.end(), c.data.begin(), c.data.end());
        test::writeBytes(dir.file("t.wav"), riff({chunk("fmt ", fmtBody(f)), dataChunk}));
        WavFileIO wav;
        ASSERT_TRUE(wav.open(dir.file("t.wav"))) << c.name;
        ASSERT_EQ(wav.getSamples().size(), c.samples) << c.name;
        for (size_t i = 0; i < c.samples; ++i) EXPECT_EQ(wav.getSamples()[i], expectedPcm16(ints)[i]) << c.name;
    }
}

// A writer that cannot seek back leaves the data size at 0 (or at its largest value): as the last chunk, the data
// then runs to the end of the file. A zero-sized data chunk followed by other chunks is empty.
TEST(WavFileIO, UnfilledDataSizeOfTheLastChunkMeansToTheEndOfTheFile) {
    const std::vector<int16_t> ints = {10, -20, 30, -40, 50, -60};
    std::vector<uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'C', 'M', 'T', 2, 0, 0, 0, 'h', 'i'};
    auto dataWithSize = [&](uint32_t size, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> c;
        test::putTag(c, "data");
        test::put32(c, size);
        c.insert(c.end(), body.begin(), body.end());
        return c;
    };
    // With a size of 0, the 13-byte body still yields 6 whole samples, and the final half sample
    // is dropped.
    std::vector<uint8_t> oddBody = test::pcm16Bytes(ints);
    oddBody.push_back(0x11);  // a trailing half sample
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> chunks;
        size_t samples;
    };
    const Case cases[] = {
        {"size 0, last", {chunk("fmt ", fmtBody(FmtSpec{})), dataWithSize(0, test::pcm16Bytes(ints))}, 6},
        {"size 0xFFFFFFFF, last", {chunk("fmt ", fmtBody(FmtSpec{})), dataWithSize(0xFFFFFFFFu, test::pcm16Bytes(ints))}, 6},
        {"size 0, odd byte count", {chunk("fmt ", fmtBody(FmtSpec{})), dataWithSize(0, oddBody)}, 6},
        {"size 0, a chunk after it", {chunk("fmt ", fmtBody(FmtSpec{})), dataWithSize(0, {}), chunk("LIST", info)}, 0},
        {"size 0, nothing after it", {chunk("fmt ", fmtBody(FmtSpec{})), dataWithSize(0, {})}, 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        test::writeBytes(dir.file("u.wav"), riff(c.chunks));
        WavFileIO wav;
        ASSERT_TRUE(wav.open(dir.file("u.wav"))) << c.name;
        ASSERT_EQ(wav.getSamples().size(), c.samples) << c.name;
        for (size_t i = 0; i < c.samples; ++i) EXPECT_EQ(wav.getSamples()[i], expectedPcm16(ints)[i]) << c.name;
    }
}

// An odd-sized chunk at the end of the file whose pad byte was never written is read like a padded one.
TEST(WavFileIO, APadByteMissingAtTheEndOfTheFileIsTolerated) {
    const std::vector<uint8_t> odd = {0x01, 0x02, 0x03, 0x04, 0x05};  // two 16-bit samples and a half
    const std::vector<uint8_t> list = {'I', 'N', 'F', 'O', 'x'};
    for (const auto& chunks : {std::vector<std::vector<uint8_t>>{chunk("fmt ", fmtBody(FmtSpec{})), chunk("data", odd)},
                               std::vector<std::vector<uint8_t>>{chunk("fmt ", fmtBody(FmtSpec{})),
                                                                 chunk("data", {1, 0, 2, 0}), chunk("LIST", list)}}) {
        std::vector<uint8_t> bytes = riff(chunks);
        // riff ends an odd-sized last chunk with a pad byte, which is removed to mimic a writer
        // that never wrote it.
        ASSERT_EQ(bytes.back(), 0);  // the pad byte
        bytes.pop_back();
        test::TempDir dir;
        test::writeBytes(dir.file("p.wav"), bytes);
        WavFileIO wav;
        ASSERT_TRUE(wav.open(dir.file("p.wav")));
        // Both layouts give 2 samples: the 5-byte data holds two whole samples, and the second
        // layout's data is 4 bytes.
        EXPECT_EQ(wav.getSamples().size(), 2u);
    }
}

TEST(WavFileIO, FileCutAtAnyOffsetNeverReadsPastItsBytes) {
    std::vector<int16_t> ints(50);
    for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int16_t>(i * 100);
    // 50 stereo 16-bit samples give a 44-byte header plus 100 data bytes.
    const std::vector<uint8_t> full = test::pcm16Wav(ints, 2, 8000);
    test::TempDir dir;
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        test::writeBytes(dir.file("cut.wav"), std::vector<uint8_t>(full.begin(), full.begin() + cut));
        WavFileIO wav;
        testing::internal::CaptureStdout();
        const bool open = wav.open(dir.file("cut.wav"));
        // The failure messages of short cuts are captured only to keep them out of the test
        // output.
        testing::internal::GetCapturedStdout();
        // Any cut shorter than the 44-byte header fails. A cut of 44 opens with no samples, and a
        // cut of 51 gives (51 − 44) / 2 = 3 samples.
        EXPECT_EQ(open, cut >= 44) << cut;
        if (open) {
            EXPECT_EQ(wav.getSamples().size(), (cut - 44) / 2) << cut;
        }
    }
}

TEST(WavFileIO, FloatSamplesThatAreNotFiniteReadAsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FmtSpec f;
    f.formatCode = 3;
    f.bits = 32;
    test::TempDir dir;
    test::writeBytes(dir.file("nf.wav"),
                     riff({chunk("fmt ", fmtBody(f)), chunk("data", test::float32Bytes({0.5f, inf, -inf, nan, -0.25f}))}));
    WavFileIO wav;
    ASSERT_TRUE(wav.open(dir.file("nf.wav")));
    // Infinity, negative infinity and NaN each read as 0, while the finite samples around them are
    // kept.
    EXPECT_EQ(wav.getSamples(), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, -0.25f}));
}

TEST(WavCodec, Pcm16ConversionSpansMinusOneAndABitToOne) {
    // 32767 maps to exactly 1, and -32768 maps to the float nearest -32768 / 32767.
    EXPECT_EQ(WavCodec::pcm16ToFloat({32767, -32768, 0}), (std::vector<float>{1.0f, -1.000030517578125f, 0.0f}));
}

TEST(WavFileIO, SetFormatFillsTheHeaderOfAnInMemoryTarget) {
    WavFileIO target;
    target.setFormat({44100, 16, 2});
    EXPECT_EQ(target.getSampleRate(), 44100u);
    // For 16-bit stereo at 44100 Hz: 2 bytes × 2 channels = 4 bytes per frame, which is
    // blockAlign, and 44100 × 4 = 176400 bytes per second.
    EXPECT_EQ(target.getHeader().byteRate, 44100u * 2 * 2);
    EXPECT_EQ(target.getHeader().blockAlign, 4u);
    // 36 is the RIFF size of a header with no data yet.
    EXPECT_EQ(target.getHeader().riffSize, 36u);
    // Setting the format writes no file, so the target stays not open.
    EXPECT_FALSE(target.isOpen());
}

}  // namespace
}  // namespace kestrum
