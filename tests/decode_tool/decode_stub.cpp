// A stand-in for the decoder library, for the decode tool's tests only. It answers by the text instead of decoding:
//   first word empty / path empty      -> 3, 4 or 5, as the real library checks its inputs
//   first word "CODE<n>"               -> n (the time is written only for 0 and 1, as the real library does)
//   any other first word               -> 1, detected
//   a later word "HOLD"                -> the call waits until released (or the tests' ceiling passes)
//   a later word "SLOW"                -> the call takes 300 ms
// Words are compared upper-cased. Control functions let a test watch and steer the calls.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kestrum_dll.h"
#include "race_rounds.h"

namespace {

std::mutex gMutex;
std::condition_variable gReleased;
bool gRelease = false;
int gActiveCalls = 0;
int gCompletedCalls = 0;
std::string gLastWatermark;
std::string gLastPath;
std::thread::id gLastThread;

constexpr float kDetectedSeconds = 1.5f;
constexpr float kNotDetectedSeconds = 4.25f;

std::vector<std::string> upperWords(const char* text) {
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        std::transform(word.begin(), word.end(), word.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        words.push_back(word);
    }
    return words;
}

int answer(const std::vector<std::string>& words, const std::string& line, float* seconds) {
    const bool noWord = words.empty();
    if (noWord) return line.empty() ? 3 : 4;
    if (line.empty()) return 5;
    const std::string& word = words.front();
    if (word.rfind("CODE", 0) == 0 && word.size() > 4) {
        const int code = std::stoi(word.substr(4));
        if (code == 0 || code == 1) *seconds = code == 1 ? kDetectedSeconds : kNotDetectedSeconds;
        return code;
    }
    *seconds = kDetectedSeconds;
    return 1;
}

}  // namespace

// Declared by the decoder library's public header, so the stand-in offers exactly the export the tool binds.
int startDecode(const char* watermark, const char* audioPath, float* decodeSeconds) {
    const std::vector<std::string> words = upperWords(watermark);
    const std::string path(audioPath);
    const std::string line = path.substr(0, path.find('\n'));
    {
        std::unique_lock lock(gMutex);
        ++gActiveCalls;
        gLastWatermark = watermark;
        gLastPath = path;
        gLastThread = std::this_thread::get_id();
        if (std::find(words.begin() + (words.empty() ? 0 : 1), words.end(), "HOLD") != words.end()) {
            gReleased.wait_for(lock, tolv::testing::kRaceCeiling, [] { return gRelease; });
            gRelease = false;
        }
    }
    if (std::find(words.begin() + (words.empty() ? 0 : 1), words.end(), "SLOW") != words.end()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const int code = answer(words, line, decodeSeconds);
    std::lock_guard lock(gMutex);
    --gActiveCalls;
    ++gCompletedCalls;
    return code;
}

extern "C" __attribute__((visibility("default"))) int stubActiveCalls() {
    std::lock_guard lock(gMutex);
    return gActiveCalls;
}

extern "C" __attribute__((visibility("default"))) int stubCompletedCalls() {
    std::lock_guard lock(gMutex);
    return gCompletedCalls;
}

extern "C" __attribute__((visibility("default"))) void stubReleaseHeldCall() {
    std::lock_guard lock(gMutex);
    gRelease = true;
    gReleased.notify_all();
}

// Copies the last call's arguments (NUL-terminated, truncated to the buffer) for the test to compare.
extern "C" __attribute__((visibility("default"))) void stubLastArguments(char* watermark, char* path, int size) {
    std::lock_guard lock(gMutex);
    const auto copy = [size](const std::string& from, char* to) {
        const std::size_t n = std::min(from.size(), static_cast<std::size_t>(size - 1));
        from.copy(to, n);
        to[n] = '\0';
    };
    copy(gLastWatermark, watermark);
    copy(gLastPath, path);
}

extern "C" __attribute__((visibility("default"))) bool stubLastCallWasOnThisThread() {
    std::lock_guard lock(gMutex);
    return gLastThread == std::this_thread::get_id();
}
