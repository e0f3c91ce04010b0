// The decode runs its candidate-rate trials on worker threads: whatever their number, the trace, the score and the
// code are those of trying the rates one after another, and the reported time is the call's wall-clock time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "entry/decode_entry.h"
#include "entry/decode_threads.h"
#include "watermarked_audio.h"

namespace kestrum {
namespace {

struct Result {
    int code;
    float seconds;
    std::string printed;
    double wall;
};

Result decodeWith(unsigned threads, const std::string& text, const std::string& path) {
    setDecodeThreads(threads);
    Result r{};
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    r.code = decodeEntry(text.c_str(), path.c_str(), &r.seconds);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.printed = testing::internal::GetCapturedStdout();
    setDecodeThreads(0);
    return r;
}

class DecodeThreads : public testing::Test {
protected:
    void SetUp() override {
        const uint32_t rate = 16000;
        const size_t frames = rate / 1024 * 1024;  // one second keeps the trial of every rate short
        test::writeBytes(plain_ = dir_.file("plain.wav"), test::pcm16WavFromFloat(test::musicLike(frames, rate, 4), 2, rate));
        const auto marked = test::watermarkStereo(test::broadband(4 * 8000 / 1024 * 1024, 0.2f, 8), 8000, "Q5");
        test::writeBytes(marked_ = dir_.file("marked.wav"), test::float32Wav(marked, 2, 8000));
    }
    test::TempDir dir_;
    std::string plain_, marked_;
};

TEST_F(DecodeThreads, TraceScoreAndCodeDoNotDependOnTheNumberOfThreads) {
    struct Case {
        const char* text;
        const std::string* path;
        int code;
    };
    const Case cases[] = {{"Q5", &marked_, 1}, {"Q5", &plain_, 0}, {"QWERTYUIOP", &plain_, 0}};
    for (const Case& c : cases) {
        const Result one = decodeWith(1, c.text, *c.path);
        EXPECT_EQ(one.code, c.code) << c.text;
        for (unsigned threads : {3u, 8u}) {
            const Result many = decodeWith(threads, c.text, *c.path);
            EXPECT_EQ(many.code, one.code) << c.text << ", " << threads << " threads";
            EXPECT_EQ(many.printed, one.printed) << c.text << ", " << threads << " threads";
        }
    }
}

TEST_F(DecodeThreads, ReportedSecondsAreTheCallsWallClockTime) {
    // Four workers busy at once spend more processor time than the call lasts; the report is the call's duration.
    const Result r = decodeWith(4, "Q5", plain_);
    EXPECT_EQ(r.code, 0);
    EXPECT_GT(r.seconds, 0.0f);
    EXPECT_LE(r.seconds, r.wall + 1e-3);
    EXPECT_GE(r.seconds, r.wall * 0.5);
}

}  // namespace
}  // namespace kestrum
