#pragma once
// WAV files of the example: the recordings that may replace generated source signals, read with the decoder
// library's own WAV reader, and the rendered scene, written as 32-bit float samples with the header float
// readers expect (extended fmt chunk and fact chunk, float_wav_header.h).
#include <cstdint>
#include <string>
#include <vector>

namespace scene {

struct Recording {
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<float> samples;  // interleaved
};

// Reads a WAV file of 16-bit integer or 32-bit float samples; false with the reason in `error` otherwise.
bool readRecording(const std::string& path, Recording& recording, std::string& error);
// Writes interleaved float samples as a 32-bit float WAV file; false with the reason in `error`.
bool writeFloatWav(const std::string& path, const std::vector<float>& interleaved, uint16_t channels, uint32_t rate,
                   std::string& error);

}  // namespace scene
