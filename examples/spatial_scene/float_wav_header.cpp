/*
 * Serializes a float WAV header by appending each field least significant byte first to a vector.
 * floatWavHeader checks every size in 64-bit arithmetic before writing anything, then emits the
 * RIFF, fmt, fact and data chunk headers in file order. It returns nothing for zero channels or
 * any value over its field's width.
 */
#include "float_wav_header.h"

#include <limits>

namespace scene {

namespace {

class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    // Copies the literal's four characters but not its terminating null.
    void tag(const char (&fourCc)[5]) { bytes_.insert(bytes_.end(), fourCc, fourCc + 4); }
    void u16(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }

private:
    std::vector<uint8_t>& bytes_;
};

}  // namespace

std::optional<std::vector<uint8_t>> floatWavHeader(uint16_t channels, uint32_t rate, uint64_t frames) {
    constexpr uint32_t kBytesPerSample = 4;
    if (channels == 0) return std::nullopt;
    // 64-bit products keep the limit checks exact: 2 channels at 48000 Hz give block align 8 and
    // byte rate 384000.
    const uint64_t blockAlign = uint64_t{channels} * kBytesPerSample;
    const uint64_t dataBytes = frames * blockAlign;
    const uint64_t byteRate = uint64_t{rate} * blockAlign;
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // The RIFF size counts everything after its own eight bytes; it, the byte rate and the frame count are 32-bit.
    if (blockAlign > std::numeric_limits<uint16_t>::max() || frames > kMax ||
        dataBytes > kMax - kFloatWavHeaderSize || byteRate > kMax)
        return std::nullopt;

    std::vector<uint8_t> bytes;
    bytes.reserve(kFloatWavHeaderSize);
    LittleEndianWriter w(bytes);
    w.tag("RIFF");
    // With the 58-byte header, 480000 stereo frames (3840000 data bytes) give 3840050.
    w.u32(static_cast<uint32_t>(kFloatWavHeaderSize - 8 + dataBytes));
    w.tag("WAVE");
    w.tag("fmt ");
    w.u32(kFloatFmtChunkSize);
    w.u16(kWaveFormatIeeeFloat);
    w.u16(channels);
    w.u32(rate);
    w.u32(static_cast<uint32_t>(byteRate));
    w.u16(static_cast<uint16_t>(blockAlign));
    // 32 bits per sample.
    w.u16(8 * kBytesPerSample);
    w.u16(0);  // no format extension beyond its own size field
    w.tag("fact");
    w.u32(kFactChunkSize);
    w.u32(static_cast<uint32_t>(frames));
    w.tag("data");
    w.u32(static_cast<uint32_t>(dataBytes));
    return bytes;
}

}  // namespace scene
