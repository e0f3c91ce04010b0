#include "wav_files.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "float_wav_header.h"
#include "wav/wav_codec.h"
#include "wav/wav_file_io.h"

namespace scene {

bool readRecording(const std::string& path, Recording& recording, std::string& error) {
    kestrum::WavFileIO file;
    // The reason is reported once, in the example's words: the reader's own trace line stays off.
    file.setFailureTrace(false);
    if (!file.open(path)) {
        error = file.lastFailure().empty() ? "cannot be read" : file.lastFailure();
        return false;
    }
    recording.rate = static_cast<uint32_t>(file.getSampleRate());
    recording.channels = static_cast<uint32_t>(file.getFormat().channels);
    recording.samples = std::move(file.getSamples());
    return true;
}

bool writeFloatWav(const std::string& path, const std::vector<float>& interleaved, uint16_t channels, uint32_t rate,
                   std::string& error) {
    if (channels == 0 || interleaved.size() % channels != 0) {
        error = "the samples do not fill whole frames";
        return false;
    }
    const auto header = floatWavHeader(channels, rate, interleaved.size() / channels);
    if (!header) {
        error = "too long for a WAV file";
        return false;
    }
    std::vector<uint8_t> bytes = *header;
    bytes.reserve(bytes.size() + 4 * interleaved.size());
    for (float v : interleaved) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(bits >> shift));
    }

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot be created";
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0) {
        error = "could not be written whole";
        return false;
    }
    return true;
}

}  // namespace scene
