// Hosts and the decode tool may call startDecode more than once at a time: concurrent calls from several threads,
// each with its own worker threads, give every caller the result it would get alone. (Also run under the thread
// sanitizer build.)
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "watermarked_audio.h"

extern "C" int startDecode(const char* watermark, const char* audioPath, float* decodeSeconds);

namespace kestrum {
namespace {

TEST(ConcurrentDecode, CallsFromSeveralThreadsEachGetTheirOwnResult) {
    test::TempDir dir;
    // Short recordings keep this quick under the sanitizers: a marked one found at once, and noise at a low rate
    // that every candidate rate is tried on.
    const auto marked = test::watermarkStereo(test::broadband(4 * 8000 / 1024 * 1024, 0.2f, 13), 8000, "J4");
    const std::string markedPath = dir.file("marked.wav");
    test::writeBytes(markedPath, test::float32Wav(marked, 2, 8000));
    const std::string plainPath = dir.file("plain.wav");
    test::writeBytes(plainPath, test::pcm16WavFromFloat(test::broadband(1024, 0.1f, 14), 2, 8000));

    struct Call {
        std::string text;
        std::string path;
        int expected;
        int code = -1;
        float seconds = -1.0f;
    };
    std::vector<Call> calls = {{"J4", markedPath, 1},         {"J4", plainPath, 0}, {"ZZZZZZZZ", plainPath, 0},
                               {"J4", dir.file("none"), 2}, {"J4", markedPath, 1}, {"K9", plainPath, 0}};
    testing::internal::CaptureStdout();
    {
        std::vector<std::thread> threads;
        for (Call& c : calls) {
            threads.emplace_back([&c] { c.code = startDecode(c.text.c_str(), c.path.c_str(), &c.seconds); });
        }
        for (std::thread& t : threads) t.join();
    }
    testing::internal::GetCapturedStdout();
    for (const Call& c : calls) {
        EXPECT_EQ(c.code, c.expected) << c.text << " in " << c.path;
        if (c.expected <= 1) {
            EXPECT_GE(c.seconds, 0.0f);
        }
    }
}

}  // namespace
}  // namespace kestrum
