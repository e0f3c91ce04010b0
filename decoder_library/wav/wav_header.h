#pragma once
// The canonical 44-byte RIFF/WAVE header, fields in file order (all little-endian in the file).
#include <array>
#include <cstdint>

namespace kestrum {

struct WavHeader {
    static constexpr size_t kSize = 44;

    std::array<char, 4> riffTag{'R', 'I', 'F', 'F'};
    uint32_t riffSize = 0;
    std::array<char, 4> waveTag{'W', 'A', 'V', 'E'};
    std::array<char, 4> fmtTag{'f', 'm', 't', ' '};
    uint32_t fmtSize = 16;
    uint16_t formatCode = 1;  // 1 integer PCM, 3 IEEE float, 0xFFFE extensible
    uint16_t channels = 1;
    uint32_t sampleRate = 48000;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 16;
    std::array<char, 4> dataTag{'d', 'a', 't', 'a'};
    uint32_t dataSize = 0;  // as declared by the file; the samples read may be fewer when the file is cut short
};

}  // namespace kestrum
