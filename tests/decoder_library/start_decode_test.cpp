// The exported entry, called through the shared library as the decode tool calls it.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "entry/decode_threads.h"
#include "kestrum_dll.h"
#include "test_files.h"

namespace kestrum {
namespace {

constexpr float kUntouched = -7.0f;

struct Outcome {
    int code;
    float seconds;
    std::string printed;
};

Outcome decode(const std::string& text, const std::string& path) {
    float seconds = kUntouched;
    testing::internal::CaptureStdout();
    const int code = startDecode(text.c_str(), path.c_str(), &seconds);
    return {code, seconds, testing::internal::GetCapturedStdout()};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class StartDecode : public testing::Test {
protected:
    void SetUp() override {
        // A tenth of a second of quiet noise: decodes quickly at every candidate rate and holds no watermark.
        std::vector<int16_t> noise(800);
        uint32_t state = 1;
        for (int16_t& s : noise) {
            state = state * 1664525u + 1013904223u;
            s = static_cast<int16_t>(static_cast<int32_t>(state >> 16) % 2000 - 1000);
        }
        test::writeBytes(plain_ = dir_.file("plain.wav"), test::pcm16Wav(noise, 1, 8000));
    }

    std::string wav(const std::string& name, const std::vector<uint8_t>& bytes) {
        test::writeBytes(dir_.file(name), bytes);
        return dir_.file(name);
    }

    test::TempDir dir_;
    std::string plain_;
};

TEST_F(StartDecode, InputsThatCannotBeDecodedGiveTheirCodeAndLeaveTheTimeUntouched) {
    using test::chunk;
    using test::fmtBody;
    using test::riff;
    auto fmt = [](uint16_t code, uint16_t channels, uint32_t rate, uint16_t bits) {
        test::FmtSpec f;
        f.formatCode = code;
        f.channels = channels;
        f.rate = rate;
        f.bits = bits;
        return f;
    };
    auto withFmt = [&](test::FmtSpec f) { return riff({chunk("fmt ", fmtBody(f)), chunk("data", {0, 0, 0, 0})}); };
    std::vector<uint8_t> notWave = riff({});
    notWave[8] = 'X';
    struct Case {
        const char* name;
        std::string text;
        std::string path;
        int code;
    };
    const Case cases[] = {
        {"both empty", "", "", 3},
        {"blank text, empty path", "   \t ", "", 3},
        {"blank text", "  ", plain_, 4},
        {"empty path", "AB", "", 5},
        {"path starting with a new line", "AB", "\n" + plain_, 5},
        {"dash", "ab-c", plain_, 6},
        {"punctuation", "A.B", plain_, 6},
        {"non-ASCII byte", "AB\xC3\xA9", plain_, 6},
        {"missing file", "AB", dir_.file("missing.wav"), 2},
        {"directory", "AB", dir_.path(), 2},
        {"path with a carriage return", "AB", plain_ + "\r\n", 2},
        {"text file", "AB", wav("text.txt", std::vector<uint8_t>(100, 'x')), 2},
        {"not WAVE", "AB", wav("notwave.wav", notWave), 2},
        {"no fmt chunk", "AB", wav("nofmt.wav", riff({chunk("data", {0, 0})})), 2},
        {"no data chunk", "AB", wav("nodata.wav", riff({chunk("fmt ", fmtBody(fmt(1, 1, 8000, 16)))})), 2},
        {"zero channels", "AB", wav("ch0.wav", withFmt(fmt(1, 0, 8000, 16))), 2},
        {"33 channels", "AB", wav("ch33.wav", withFmt(fmt(1, 33, 8000, 16))), 2},
        {"unsupported rate", "AB", wav("rate.wav", withFmt(fmt(1, 1, 12000, 16))), 2},
        {"24-bit samples", "AB", wav("b24.wav", withFmt(fmt(1, 1, 8000, 24))), 2},
        {"64-bit float samples", "AB", wav("f64.wav", withFmt(fmt(3, 1, 8000, 64))), 2},
    };
    for (const Case& c : cases) {
        const Outcome out = decode(c.text, c.path);
        EXPECT_EQ(out.code, c.code) << c.name;
        EXPECT_EQ(out.seconds, kUntouched) << c.name;
        EXPECT_EQ(out.printed.find("====== Decoding srate"), std::string::npos) << c.name;
    }
}

TEST_F(StartDecode, NullArgumentsCountAsEmptyAndANullTimeIsNotWritten) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(startDecode(nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(startDecode("AB", nullptr, nullptr), 5);
    EXPECT_EQ(startDecode(nullptr, plain_.c_str(), nullptr), 4);
    EXPECT_EQ(startDecode("AB", plain_.c_str(), nullptr), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(StartDecode, RecordingWithoutTheWatermarkTriesEveryRateInOrderAndReportsNotDetected) {
    // Only the first word counts, upper-cased: "abc12" is a valid text.
    const Outcome out = decode("  abc12 xyz", plain_ + "\nignored second line");
    EXPECT_EQ(out.code, 0);
    EXPECT_GE(out.seconds, 0.0f);
    const std::vector<std::string> expected = {
        "====== Decoding srate: 8000 ======",  "====== Decoding srate: 44100 ======",
        "====== Decoding srate: 48000 ======", "====== Decoding srate: 88200 ======",
        "====== Decoding srate: 96000 ======", "====== Decoding srate: 192000 ======",
        "====== Decoding srate: 22050 ======", "====== Decoding srate: 24000 ======",
        "====== Decoding srate: 32000 ======", "====== Decoding srate: 11025 ======",
        "====== Decoding srate: 16000 ======",
    };
    const std::vector<std::string> printed = lines(out.printed);
    ASSERT_EQ(printed.size(), expected.size() + 1) << out.printed;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(printed[i], expected[i]);
    EXPECT_EQ(printed.back().rfind("Decode result: ", 0), 0u) << printed.back();
    const float score = std::stof(printed.back().substr(15));
    EXPECT_LT(score, 0.35f);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve address space far beyond any limit set here
#else
constexpr bool kSanitized = false;
#endif

struct ChildDecode {
    int code = -1;
    std::string printed;
    // The limit was set but does not read back: nothing was tested.
    bool limitIgnored = false;
};

// The child's exit code when the address-space limit it set does not read back as set.
constexpr int kLimitIgnored = 102;
// Why a test that needs the limit is skipped then.
constexpr const char* kLimitIgnoredReason =
    "this system does not apply an address-space limit (qemu user-mode emulation accepts setrlimit(RLIMIT_AS) and "
    "ignores it)";

// startDecode("AB", path) in a child process whose address space may grow by `allowance` bytes beyond what it
// holds when it starts; its exit code is the result code.
ChildDecode decodeUnderAllowance(const std::string& path, rlim_t allowance) {
    ChildDecode result;
    int out[2];
    if (::pipe(out) != 0) return result;
    const pid_t child = ::fork();
    if (child < 0) return result;
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + allowance;
        const struct rlimit cap {limit, limit};
        if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(100);
        struct rlimit applied {};
        if (::getrlimit(RLIMIT_AS, &applied) != 0 || applied.rlim_cur != limit) ::_exit(kLimitIgnored);
        float seconds = kUntouched;
        const int code = startDecode("AB", path.c_str(), &seconds);
        std::fflush(stdout);
        ::_exit(code >= 2 && seconds != kUntouched ? 101 : code);
    }
    ::close(out[1]);
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.printed.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.code = WEXITSTATUS(status);
    result.limitIgnored = result.code == kLimitIgnored;
    return result;
}

// A 400 MB (sparse, silent) 16-bit file: 763 MiB of samples as floats.
std::string writeLargeRecording(const test::TempDir& dir) {
    const std::string path = dir.file("large.wav");
    test::FmtSpec f;
    std::vector<uint8_t> header = test::riff({test::chunk("fmt ", test::fmtBody(f))});
    test::putTag(header, "data");
    test::put32(header, 400u * 1000 * 1000);
    test::writeBytes(path, header);
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(header.size()) + 400 * 1000 * 1000), 0);
    return path;
}

// A recording is read in two passes and only its excerpt is held: one whose samples would not fit in the memory
// the process may still take is decoded all the same.
TEST_F(StartDecode, ARecordingLargerThanTheMemoryLeftIsDecodedFromItsExcerpt) {
    if (kSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
    const std::string path = writeLargeRecording(dir_);
    // The work beside the samples (64 MiB, and 80 MiB per worker thread) and 256 MiB more: far from 763 MiB.
    const rlim_t work = (64u << 20) + static_cast<rlim_t>(decodeThreads()) * (80u << 20);
    const ChildDecode d = decodeUnderAllowance(path, work + (256u << 20));
    if (d.limitIgnored) GTEST_SKIP() << kLimitIgnoredReason;
    EXPECT_EQ(d.code, 0) << d.printed;
    EXPECT_NE(d.printed.find("Decode result: "), std::string::npos) << d.printed;
}

// When not even the excerpt and the work beside it fit, the recording is refused with code 2 and a line saying so,
// before its samples are read: here under a 256 MB address-space allowance.
TEST_F(StartDecode, ARecordingWhoseExcerptCannotFitInTheMemoryLeftIsRefusedWithAReason) {
    if (kSanitized) GTEST_SKIP() << "address-space limits do not apply under the sanitizers";
    const std::string path = writeLargeRecording(dir_);
    const ChildDecode d = decodeUnderAllowance(path, 256u << 20);
    if (d.limitIgnored) GTEST_SKIP() << kLimitIgnoredReason;
    EXPECT_EQ(d.code, 2) << d.printed;
    EXPECT_NE(d.printed.find("open file " + path + " failed.. (not enough memory for its samples: they need "),
              std::string::npos)
        << d.printed;
    EXPECT_NE(d.printed.find(" MiB and the work beside them "), std::string::npos) << d.printed;
}

TEST(KestrumDll, ExportsStartDecodeAndNothingElse) {
    FILE* nm = ::popen("nm -D --defined-only " KESTRUM_DLL_PATH, "r");
    ASSERT_NE(nm, nullptr);
    std::string listing;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, nm) != nullptr) listing += buffer;
    ASSERT_EQ(::pclose(nm), 0) << listing;
    std::vector<std::string> symbols;
    for (const std::string& line : lines(listing)) symbols.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(symbols, std::vector<std::string>{"startDecode"}) << listing;
}

}  // namespace
}  // namespace kestrum
