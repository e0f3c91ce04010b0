#include "wav_files.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "wav/byte_stream.h"
#include "wav/wav_codec.h"
#include "wav/wav_file_io.h"
#include "wav/wav_header.h"

namespace scene {

bool readRecording(const std::string& path, Recording& recording, std::string& error) {
    kestrum::WavFileIO file;
    if (!file.open(path)) {
        const auto reason = file.lastParseResult();
        error = reason == kestrum::WavParseResult::Ok ? "cannot be read" : kestrum::describe(reason);
        return false;
    }
    recording.rate = static_cast<uint32_t>(file.getSampleRate());
    recording.channels = static_cast<uint32_t>(file.getFormat().channels);
    recording.samples = std::move(file.getSamples());
    return true;
}

bool writeFloatWav(const std::string& path, const std::vector<float>& interleaved, uint16_t channels, uint32_t rate,
                   std::string& error) {
    constexpr uint32_t kBytesPerSample = 4;
    const uint64_t dataBytes = static_cast<uint64_t>(interleaved.size()) * kBytesPerSample;
    if (dataBytes + kestrum::WavHeader::kSize > std::numeric_limits<uint32_t>::max()) {
        error = "too long for a WAV file";
        return false;
    }
    kestrum::ByteStream stream;
    for (float v : interleaved) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        const uint8_t le[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                               static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
        stream.write(le, sizeof le);
    }
    kestrum::WavHeader header;
    header.formatCode = kestrum::WavCodec::kFormatFloat;
    header.channels = channels;
    header.sampleRate = rate;
    header.bitsPerSample = 8 * kBytesPerSample;
    header.blockAlign = static_cast<uint16_t>(channels * kBytesPerSample);
    header.byteRate = rate * header.blockAlign;
    header.dataSize = static_cast<uint32_t>(dataBytes);
    header.riffSize = static_cast<uint32_t>(dataBytes + kestrum::WavHeader::kSize - 8);
    kestrum::WavCodec().writeHeader(header, stream);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        error = "cannot be created";
        return false;
    }
    if (std::fwrite(stream.data(), 1, stream.size(), file.get()) != stream.size() || std::fflush(file.get()) != 0) {
        error = "could not be written whole";
        return false;
    }
    return true;
}

}  // namespace scene
