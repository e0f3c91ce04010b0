#include "entry/decode_entry.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "entry/decode_threads.h"
#include "entry/rate_tables.h"
#include "entry/rate_trials.h"
#include "excerpt/recording_excerpt.h"
#include "platform/wall_clock.h"
#include "scoring/decode_context.h"
#include "utility/watermark/watermark_format.h"
#include "wav/wav_stream_reader.h"

namespace kestrum {
namespace {

constexpr float kDetectionCeiling = 1.01f;
// Memory a decode needs beside the excerpt's samples: the excerpt at every candidate rate and the transforms'
// buffers, and per worker thread its stack and the heap arena the C library reserves for it (address space that a
// limit on it counts).
constexpr uint64_t kWorkingMemory = 64ull << 20;
constexpr uint64_t kWorkerMemory = 80ull << 20;

std::string firstWord(const char* text) {
    std::istringstream in(text != nullptr ? text : "");
    std::string word;
    in >> word;
    return word;
}

std::string firstLine(const char* text) {
    const std::string all = text != nullptr ? text : "";
    return all.substr(0, all.find('\n'));
}

// Upper-cases a-z in place (ASCII only: other bytes, UTF-8 included, stay as they are); false when a character is
// then outside 0-9 and A-Z.
bool normaliseText(std::string& word) {
    for (char& c : word) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
    }
    return true;
}

int decode(const char* watermark, const char* audioPath, float* decodeSeconds) {
    const platform::WallClock clock;
    std::string word = firstWord(watermark);
    const std::string path = firstLine(audioPath);
    if (word.empty()) return path.empty() ? kBothEmpty : kTextEmpty;
    if (path.empty()) return kPathEmpty;
    if (!normaliseText(word)) return kInvalidCharacter;

    // No recording can confirm a longer text (see MAX_WATERMARK_TEXT_LEN): the answer needs no file.
    if (word.size() > tolv::util::wm::MAX_WATERMARK_TEXT_LEN) {
        std::cout << "The watermark text has " << word.size() << " characters; a recording can confirm at most "
                  << tolv::util::wm::MAX_WATERMARK_TEXT_LEN << "." << std::endl;
        std::cout << "Decode result: " << 0.0f << std::endl;
        if (decodeSeconds != nullptr) *decodeSeconds = static_cast<float>(clock.elapsedSeconds());
        return kNotDetected;
    }

    DecodeContext context;
    context.setText(word);
    WavStreamReader source;
    if (!source.open(path)) return kCannotOpen;

    const uint32_t rate = source.header().sampleRate;
    const auto order = rateTrialOrder.find(rate);
    if (order == rateTrialOrder.end()) {
        std::cout << "open file " << path << " failed.. (unsupported sampling rate " << rate << " Hz)" << std::endl;
        return kCannotOpen;
    }
    const unsigned threads = decodeThreads();
    RecordingExcerpt excerpt;
    if (!readRecordingExcerpt(source, path, kWorkingMemory + threads * kWorkerMemory, excerpt)) return kCannotOpen;
    const size_t ch = source.header().channels;
    auto announce = [](uint32_t candidate) {
        std::cout << "====== Decoding srate: " << candidate << " ======" << std::endl;
    };
    const TrialsResult trials = runRateTrials(excerpt.samples, ch, rate, excerpt.bounds, order->second,
                                              context.reference(), threads, announce);
    const float score = trials.score;
    std::cout << "Decode result: " << score << std::endl;
    const int result = (score >= kDetectionThreshold && score <= kDetectionCeiling) ? kDetected : kNotDetected;
    if (decodeSeconds != nullptr) *decodeSeconds = static_cast<float>(clock.elapsedSeconds());
    return result;
}

}  // namespace

int decodeEntry(const char* watermark, const char* audioPath, float* decodeSeconds) noexcept {
    try {
        return decode(watermark, audioPath, decodeSeconds);
    } catch (const std::bad_alloc&) {
        std::printf("decode failed: out of memory\n");
    } catch (const std::exception& e) {
        std::printf("decode failed: %s\n", e.what());
    } catch (...) {
        std::printf("decode failed: unknown error\n");
    }
    std::fflush(stdout);
    return kCannotOpen;
}

}  // namespace kestrum
