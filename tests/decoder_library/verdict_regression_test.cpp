// The decoder's verdicts on a fixed set of recordings: for each, the result code, the rates tried (in the order the
// trace names them) and the printed score must be exactly those in the table below, which the decoder gave before
// it was made faster. Any change of a decision, of a score or of the trial order shows here.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "excerpt/resample_excerpt.h"
#include "reference_chips.h"
#include "resampler/dsp_resampler.h"
#include "scoring/frame_chips.h"
#include "scoring/pass_reader.h"
#include "wav/wav_file_io.h"
#include "watermarked_audio.h"

// The decoder entry point: it takes the watermark text and a file path, returns the result code,
// stores the decode time through the pointer and prints its trace to stdout, which the tests
// capture and parse line by line.
extern "C" int startDecode(const char* watermark, const char* audioPath, float* decodeSeconds);

namespace kestrum {
namespace {

using test::broadband;
using test::musicLike;
using test::watermarkStereo;

// Length in frames: about `seconds`, rounded down to whole engine blocks of 1024.
size_t framesFor(double seconds, uint32_t rate) { return static_cast<size_t>(seconds * rate) / 1024 * 1024; }

// Interleaved stereo converted from one rate to another by the library's own resampler, block by block.
std::vector<float> resampleStereo(const std::vector<float>& stereo, uint32_t from, uint32_t to) {
    // Each channel gets its own resampler, so filter state carries from one block to the next.
    // Each block's output is written back into the same 1024-element buffers it was read from.
    // Only min(nl, nr) frames are kept, so the two channels stay interleaved in step even if one
    // resampler returns fewer samples.
    std::vector<float> out;
    rsmp::DspResampler16 left(from, to, 1024), right(from, to, 1024);
    std::vector<double> l(1024), r(1024);
    const size_t frames = stereo.size() / 2;
    for (size_t start = 0; start < frames; start += 1024) {
        // Usually a full block of 1024. It is shorter only for the tail: framesFor already rounds
        // the corpus to whole blocks (5.5 s at 48 kHz is 264000 frames, which rounds down to 257 ×
        // 1024 = 263168), so every block here is full.
        const size_t n = std::min<size_t>(1024, frames - start);
        for (size_t i = 0; i < n; ++i) {
            l[i] = stereo[2 * (start + i)];
            r[i] = stereo[2 * (start + i) + 1];
        }
        double* lo = l.data();
        double* ro = r.data();
        const int nl = left.process(l.data(), static_cast<int>(n), lo);
        const int nr = right.process(r.data(), static_cast<int>(n), ro);
        for (int i = 0; i < std::min(nl, nr); ++i) {
            out.push_back(static_cast<float>(lo[i]));
            out.push_back(static_cast<float>(ro[i]));
        }
    }
    return out;
}

// Averages left and right into one channel, so a frame of 0.2 and 0.4 becomes 0.3. Given the 8 kHz
// marked signal, it shows that a mono file decodes to the same score as its stereo source.
std::vector<float> monoMix(const std::vector<float>& stereo) {
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return out;
}

// The name is the key the table uses to find the recording, so every name must be unique and must
// match the strings in kTable exactly.
struct Recording {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Deterministic recordings: noise and music-like signals marked by the engine's watermark filter.
std::vector<Recording> corpus() {
    // Every signal comes from a fixed seed, so both tests, which each call corpus(), see
    // byte-identical files.
    std::vector<Recording> r;
    const auto marked = [](uint32_t rate, double seconds, bool music, const std::string& text, uint32_t seed) {
        const size_t frames = framesFor(seconds, rate);
        return watermarkStereo(music ? musicLike(frames, rate, seed) : broadband(frames, 0.2f, seed), rate, text);
    };
    // m8 and m48 are kept because each feeds two recordings: the 8 kHz float file and its mono
    // mix, and the 48 kHz file and its resampled copy.
    const auto m8 = marked(8000, 4.0, false, "A1", 3);
    r.push_back({"marked A1, 8 kHz float", test::float32Wav(m8, 2, 8000)});
    r.push_back({"marked A1, 8 kHz mono mix", test::float32Wav(monoMix(m8), 1, 8000)});
    r.push_back({"marked A1, 22.05 kHz 16-bit music", test::pcm16WavFromFloat(marked(22050, 5.5, true, "A1", 4), 2, 22050)});
    r.push_back({"marked A1, 44.1 kHz 16-bit noise", test::pcm16WavFromFloat(marked(44100, 5.5, false, "A1", 5), 2, 44100)});
    const auto m48 = marked(48000, 5.5, true, "A1", 6);
    r.push_back({"marked A1, 48 kHz float music", test::float32Wav(m48, 2, 48000)});
    r.push_back({"marked A1, 96 kHz float noise", test::float32Wav(marked(96000, 5.5, false, "A1", 7), 2, 96000)});
    r.push_back({"marked A1, 192 kHz 16-bit noise", test::pcm16WavFromFloat(marked(192000, 5.5, false, "A1", 8), 2, 192000)});
    r.push_back({"marked A1 at 48 kHz, resampled to 44.1 kHz", test::float32Wav(resampleStereo(m48, 48000, 44100), 2, 44100)});
    r.push_back({"marked ABCDEFGHIJ, 8 kHz float", test::float32Wav(marked(8000, 5.0, false, "ABCDEFGHIJ", 9), 2, 8000)});
    {
        // Sixteen seconds with its loudest sample at eleven: the excerpt runs from six to sixteen seconds.
        const size_t frames = framesFor(16.0, 8000);
        auto clean = broadband(frames, 0.2f, 10);
        // Index 2 × 88000 is the left sample of frame 88000, eleven seconds in at 8 kHz. At 0.95
        // it stands well above the 0.2 noise, so it is the loudest sample.
        clean[2 * (11 * 8000)] = 0.95f;
        r.push_back({"marked A1, 8 kHz, excerpt around a late peak", test::float32Wav(watermarkStereo(clean, 8000, "A1"), 2, 8000)});
    }
    {
        // One second of mono noise at 16 kHz, level 0.1. The top 24 bits of each random value are
        // scaled to [-1, 1), as in broadband.
        std::vector<float> noise(16000);
        uint32_t state = 11;
        for (float& s : noise) s = 0.1f * (static_cast<float>(test::nextRandom(state) >> 8) / 8388608.0f - 1.0f);
        r.push_back({"unmarked noise, 16 kHz mono float", test::float32Wav(noise, 1, 16000)});
    }
    r.push_back({"unmarked music, 44.1 kHz 16-bit", test::pcm16WavFromFloat(musicLike(framesFor(1.5, 44100), 44100, 12), 2, 44100)});
    r.push_back({"silence, 48 kHz float", test::float32Wav(std::vector<float>(2 * 48000, 0.0f), 2, 48000)});
    // A header with an empty data chunk. Like silence, it must give code 0 and score 0 after all
    // eleven rates are tried.
    r.push_back({"no samples, 24 kHz 16-bit", test::pcm16Wav({}, 2, 24000)});
    return r;
}

struct Expected {
    const char* recording;
    const char* text;
    int code;
    std::vector<unsigned> rates;  // as the trace names them, in order
    const char* score;            // as the result line prints it
};

// Each list names all eleven rates: the recording's own rate first, then the rest in one fixed
// order with the own rate left out.
const std::vector<unsigned> kAllFrom8000 = {8000, 44100, 48000, 88200, 96000, 192000, 22050, 24000, 32000, 11025, 16000};
const std::vector<unsigned> kAllFrom16000 = {16000, 44100, 48000, 88200, 96000, 192000, 22050, 24000, 32000, 11025, 8000};
const std::vector<unsigned> kAllFrom24000 = {24000, 44100, 48000, 88200, 96000, 192000, 22050, 32000, 11025, 16000, 8000};
const std::vector<unsigned> kAllFrom44100 = {44100, 48000, 88200, 96000, 192000, 22050, 24000, 32000, 11025, 16000, 8000};
const std::vector<unsigned> kAllFrom48000 = {48000, 44100, 88200, 96000, 192000, 22050, 24000, 32000, 11025, 16000, 8000};

// Unmarked recordings and a text absent from the marked one (QWERTYUIOP) run through every rate. A
// wrong text of the same length (B7, A2, ABCDEFGHIK) stops after the own rate with score "10". The
// lower-case "a1" gets the same verdict and score as "A1". The resampled file is found at its
// second trial rate.
const Expected kTable[] = {
    {"marked A1, 8 kHz float", "A1", 1, {8000}, "0.873049"},
    {"marked A1, 8 kHz float", "a1", 1, {8000}, "0.873049"},
    {"marked A1, 8 kHz float", "B7", 0, {8000}, "10"},
    {"marked A1, 8 kHz float", "A2", 0, {8000}, "10"},
    {"marked A1, 8 kHz float", "QWERTYUIOP", 0, kAllFrom8000, "0.212082"},
    {"marked A1, 8 kHz mono mix", "A1", 1, {8000}, "0.873049"},
    {"marked A1, 22.05 kHz 16-bit music", "A1", 1, {22050}, "1"},
    {"marked A1, 44.1 kHz 16-bit noise", "A1", 1, {44100}, "1"},
    {"marked A1, 48 kHz float music", "A1", 1, {48000}, "1"},
    {"marked A1, 96 kHz float noise", "A1", 1, {96000}, "1"},
    {"marked A1, 192 kHz 16-bit noise", "A1", 1, {192000}, "1"},
    {"marked A1 at 48 kHz, resampled to 44.1 kHz", "A1", 1, {44100, 48000}, "1"},
    {"marked ABCDEFGHIJ, 8 kHz float", "ABCDEFGHIJ", 1, {8000}, "0.863783"},
    {"marked ABCDEFGHIJ, 8 kHz float", "ABCDEFGHIK", 0, {8000}, "10"},
    {"marked A1, 8 kHz, excerpt around a late peak", "A1", 1, {8000}, "0.912203"},
    {"unmarked noise, 16 kHz mono float", "A1", 0, kAllFrom16000, "0.214366"},
    {"unmarked music, 44.1 kHz 16-bit", "HELLO42", 0, kAllFrom44100, "0.213044"},
    {"silence, 48 kHz float", "A1", 0, kAllFrom48000, "0"},
    {"no samples, 24 kHz 16-bit", "A1", 0, kAllFrom24000, "0"},
};

// otherLines collects every line that is neither a rate header nor the result line; the test
// requires it to stay empty.
struct Outcome {
    int code = -1;
    std::vector<unsigned> rates;
    std::string score;
    std::vector<std::string> otherLines;
};

// Each line is sorted by prefix: rfind(prefix, 0) == 0 is a starts-with test. stoul reads only the
// leading digits, so "====== Decoding srate: 8000 ======" yields 8000. If several result lines
// were printed, only the last score would be kept.
Outcome decode(const std::string& text, const std::string& path) {
    float seconds = -1.0f;
    testing::internal::CaptureStdout();
    Outcome out;
    out.code = startDecode(text.c_str(), path.c_str(), &seconds);
    std::istringstream printed(testing::internal::GetCapturedStdout());
    const std::string ratePrefix = "====== Decoding srate: ";
    const std::string resultPrefix = "Decode result: ";
    for (std::string line; std::getline(printed, line);) {
        if (line.rfind(ratePrefix, 0) == 0) {
            out.rates.push_back(static_cast<unsigned>(std::stoul(line.substr(ratePrefix.size()))));
        } else if (line.rfind(resultPrefix, 0) == 0) {
            out.score = line.substr(resultPrefix.size());
        } else {
            out.otherLines.push_back(line);
        }
    }
    return out;
}

// The rates are joined as "8000 44100 ", so a mismatch in order or count prints as two readable
// strings.
std::string listRates(const std::vector<unsigned>& rates) {
    std::string s;
    for (unsigned r : rates) s += std::to_string(r) + " ";
    return s;
}

TEST(VerdictRegression, EveryRecordingGetsTheCodeTrialOrderAndScoreOfTheTable) {
    test::TempDir dir;
    std::vector<std::pair<std::string, std::string>> paths;
    int index = 0;
    // Each recording is written once, to a numbered file; the table rows then reuse these files by
    // name.
    for (const Recording& rec : corpus()) {
        const std::string path = dir.file("rec" + std::to_string(index++) + ".wav");
        test::writeBytes(path, rec.bytes);
        paths.emplace_back(rec.name, path);
    }
    for (const Expected& e : kTable) {
        std::string path;
        for (const auto& [name, p] : paths) {
            if (name == e.recording) path = p;
        }
        // A row whose recording name matches no corpus entry fails here, instead of decoding an
        // empty path.
        ASSERT_FALSE(path.empty()) << e.recording;
        const Outcome out = decode(e.text, path);
        const std::string what = std::string(e.recording) + " / " + e.text;
        EXPECT_EQ(out.code, e.code) << what;
        EXPECT_EQ(listRates(out.rates), listRates(e.rates)) << what;
        EXPECT_EQ(out.score, e.score) << what;
        // The streamed message is evaluated only when the expectation fails, that is only when
        // otherLines is non-empty, so front() always has a line to return.
        EXPECT_TRUE(out.otherLines.empty()) << what << ": " << out.otherLines.front();
    }
}

// The chips behind those verdicts: at the recording's own rate, every frame of the first sixteen alignments (where
// marked recordings are found) and of every seventeenth alignment after them reads the same chips through the
// decoder's route as through the original computation; and so do runs of neighbouring alignments, which long
// frames read by sliding.
TEST(VerdictRegression, ChipsOfTheRecordingsEqualTheOriginalComputation) {
    test::TempDir dir;
    test::ReferenceChips reference;
    size_t compared = 0, mismatches = 0;
    for (const Recording& rec : corpus()) {
        // One file name is reused for every recording; each iteration overwrites it before opening
        // it.
        test::writeBytes(dir.file("rec.wav"), rec.bytes);
        WavFileIO source;
        ASSERT_TRUE(source.open(dir.file("rec.wav"))) << rec.name;
        const auto rate = static_cast<uint32_t>(source.getSampleRate());
        const size_t ch = source.getChannels();
        std::vector<float> excerpt;
        // The excerpt is taken at the file's own rate, from and to the same rate, so the chips are
        // read where they were written.
        resampleExcerpt(source.getSamples(), ch, rate, excerptBounds(source.getSamples(), ch, rate), rate, excerpt,
                        nullptr);
        const auto shape = trialShape(excerpt.size(), 1, rate, 280);
        // Recordings too short to give a trial shape have no frames to compare and are skipped.
        if (!shape) continue;
        FrameChipReader fast(static_cast<uint32_t>(shape->frameSize));
        // Long frames are also checked as runs. One read fills kMostFrames neighbouring alignments
        // starting at the frame pointer, and output g must equal the reference read at frame + g.
        // This is done at offsets 0 and frameSize / 2, on every third frame.
        if (shape->frameSize >= FrameChipReader::kSlidingFrameSize) {
            for (uint64_t off : {uint64_t{0}, shape->frameSize / 2}) {
                for (uint64_t i = 0; i < shape->frameCount; i += 3) {
                    const float* frame = excerpt.data() + shape->stride * i + off;
                    float qim[FrameChipReader::kMostFrames], svd[FrameChipReader::kMostFrames];
                    fast.read(frame, FrameChipReader::kMostFrames, qim, svd);
                    for (size_t g = 0; g < FrameChipReader::kMostFrames; ++g) {
                        float q, v;
                        reference.read(frame + g, static_cast<unsigned>(shape->frameSize), q, v);
                        ++compared;
                        // Exact float equality is required: the decoder's route must give
                        // bit-identical chips, not merely close ones.
                        if (q != qim[g] || v != svd[g]) {
                            ++mismatches;
                            ADD_FAILURE() << rec.name << ", alignment " << off + g << ", frame " << i << " (run)";
                        }
                    }
                }
            }
        }
        // The step is 1 while off < 16, then 17, giving offsets 0 to 15, then 16, 33, 50 and so
        // on. For a 32-sample frame that is 17 alignments: 0 to 16, with 33 past the end.
        for (uint64_t off = 0; off < shape->frameSize; off += off < 16 ? 1 : 17) {
            for (uint64_t i = 0; i < shape->frameCount; ++i) {
                const float* frame = excerpt.data() + shape->stride * i + off;
                float qim, svd, q, v;
                fast.read(frame, 1, &qim, &svd);
                reference.read(frame, static_cast<unsigned>(shape->frameSize), q, v);
                ++compared;
                if (q != qim || v != svd) {
                    ++mismatches;
                    ADD_FAILURE() << rec.name << ", alignment " << off << ", frame " << i;
                }
            }
        }
    }
    // The lower bound keeps the test from passing with almost nothing compared, for example if
    // most recordings were skipped.
    EXPECT_GT(compared, 100000u);
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace kestrum
