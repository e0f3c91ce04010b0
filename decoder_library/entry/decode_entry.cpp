#include "entry/decode_entry.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "entry/rate_tables.h"
#include "excerpt/resample_excerpt.h"
#include "platform/processor_clock.h"
#include "scoring/decode_context.h"
#include "wav/wav_file_io.h"

namespace kestrum {
namespace {

constexpr float kDetectionThreshold = 0.35f;
constexpr float kDetectionCeiling = 1.01f;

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
    std::string word = firstWord(watermark);
    const std::string path = firstLine(audioPath);
    if (word.empty()) return path.empty() ? kBothEmpty : kTextEmpty;
    if (path.empty()) return kPathEmpty;
    if (!normaliseText(word)) return kInvalidCharacter;

    DecodeContext context;
    context.setText(word);
    WavFileIO source;
    if (!source.open(path)) return kCannotOpen;

    const platform::ProcessorClock clock;
    const auto order = rateTrialOrder.find(static_cast<uint32_t>(source.getSampleRate()));
    if (order == rateTrialOrder.end()) {
        std::cout << "open file " << path << " failed.. (unsupported sampling rate " << source.getSampleRate()
                  << " Hz)" << std::endl;
        return kCannotOpen;
    }
    const std::vector<uint32_t> rates = order->second;
    WavFileIO target;
    float score = 0.0f;
    for (size_t j = 0; j < frameSizeByRate.size() && j < rates.size();) {
        source.rewind();
        target.clearSamples();
        std::cout << "====== Decoding srate: " << rates[j] << " ======" << std::endl;
        resampleExcerpt(source, target, rates[j]);
        score = context.decodeScore(target);
        ++j;
        if (score >= kDetectionThreshold) break;
    }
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
