#include "wav/wav_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrum {
namespace {

bool readTag(ByteStream& s, std::array<char, 4>& tag) { return s.read(tag.data(), 4) == 4; }

bool tagIs(const std::array<char, 4>& tag, const char* text) { return std::memcmp(tag.data(), text, 4) == 0; }

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool read32(ByteStream& s, uint32_t& v) {
    uint8_t b[4];
    if (s.read(b, 4) != 4) return false;
    v = le32(b);
    return true;
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Tail of the sub-format GUID that WAVE_FORMAT_EXTENSIBLE uses for the plain format codes.
constexpr uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

enum class SampleFormat { None, Pcm16, Float32 };

// Reads the body of a "fmt " chunk of the given size into the header; returns the sample format it declares.
WavParseResult readFmt(ByteStream& s, uint32_t size, WavHeader& h, SampleFormat& format) {
    if (size != 16 && size != 18 && size != 40) return WavParseResult::BadFmtSize;
    uint8_t b[40];
    if (s.read(b, size) != size) return WavParseResult::BadFmtSize;
    h.fmtSize = size;
    h.formatCode = le16(b + 0);
    h.channels = le16(b + 2);
    h.sampleRate = le32(b + 4);
    h.byteRate = le32(b + 8);
    h.blockAlign = le16(b + 12);
    h.bitsPerSample = le16(b + 14);

    uint16_t code = h.formatCode;
    if (code == WavCodec::kFormatExtensible) {
        code = 0;
        if (size == 40 && std::memcmp(b + 26, kSubFormatTail, sizeof kSubFormatTail) == 0) code = le16(b + 24);
    }
    format = SampleFormat::None;
    if (code == WavCodec::kFormatPcm && h.bitsPerSample == 16) format = SampleFormat::Pcm16;
    if (code == WavCodec::kFormatFloat && h.bitsPerSample == 32) format = SampleFormat::Float32;
    return WavParseResult::Ok;
}

std::vector<float> readPcm16(const uint8_t* p, size_t bytes) {
    std::vector<int16_t> values(bytes / 2);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int16_t>(le16(p + 2 * i));
    return WavCodec::pcm16ToFloat(values);
}

std::vector<float> readFloat32(const uint8_t* p, size_t bytes) {
    std::vector<float> values(bytes / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t bits = le32(p + 4 * i);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values[i] = std::isfinite(v) ? v : 0.0f;
    }
    return values;
}

}  // namespace

const char* describe(WavParseResult result) {
    switch (result) {
        case WavParseResult::Ok: return "ok";
        case WavParseResult::NotRiffWave: return "not a RIFF/WAVE file";
        case WavParseResult::MissingFmt: return "no \"fmt \" chunk before the samples";
        case WavParseResult::BadFmtSize: return "unsupported or truncated \"fmt \" chunk";
        case WavParseResult::MissingData: return "no \"data\" chunk";
        case WavParseResult::NoChannels: return "zero channels";
        case WavParseResult::TooManyChannels: return "more than 32 channels";
        case WavParseResult::UnsupportedFormat: return "samples neither 16-bit integer PCM nor 32-bit float";
    }
    return "unknown";
}

WavParseResult WavCodec::parse(ByteStream& s, WavHeader& h, AudioBuffer& buffer) const {
    std::array<char, 4> tag{};
    if (!readTag(s, tag) || !tagIs(tag, "RIFF")) return WavParseResult::NotRiffWave;
    h.riffTag = tag;
    if (!read32(s, h.riffSize)) return WavParseResult::NotRiffWave;
    if (!readTag(s, tag) || !tagIs(tag, "WAVE")) return WavParseResult::NotRiffWave;
    h.waveTag = tag;

    bool haveFmt = false;
    SampleFormat format = SampleFormat::None;
    for (;;) {
        uint32_t size = 0;
        if (!readTag(s, tag) || !read32(s, size)) return haveFmt ? WavParseResult::MissingData : WavParseResult::MissingFmt;
        if (tagIs(tag, "fmt ")) {
            h.fmtTag = tag;
            const WavParseResult r = readFmt(s, size, h, format);
            if (r != WavParseResult::Ok) return r;
            if (size & 1u) s.skip(1);
            haveFmt = true;
            continue;
        }
        if (tagIs(tag, "data")) {
            if (!haveFmt) return WavParseResult::MissingFmt;
            h.dataTag = tag;
            h.dataSize = size;
            break;
        }
        // Any other chunk is skipped with its pad byte; a chunk that claims more than the file holds ends the list.
        s.skip(static_cast<size_t>(size) + (size & 1u));
    }

    if (h.channels == 0) return WavParseResult::NoChannels;
    if (h.channels > kMaxChannels) return WavParseResult::TooManyChannels;
    if (format == SampleFormat::None) return WavParseResult::UnsupportedFormat;

    const size_t available = std::min<size_t>(h.dataSize, s.remaining());
    const uint8_t* p = s.data() + s.position();
    buffer.setSamples(format == SampleFormat::Pcm16 ? readPcm16(p, available) : readFloat32(p, available));
    s.skip(available);
    return WavParseResult::Ok;
}

void WavCodec::writeHeader(const WavHeader& h, ByteStream& stream) const {
    uint8_t b[WavHeader::kSize];
    std::memcpy(b + 0, h.riffTag.data(), 4);
    put32(b + 4, h.riffSize);
    std::memcpy(b + 8, h.waveTag.data(), 4);
    std::memcpy(b + 12, h.fmtTag.data(), 4);
    put32(b + 16, h.fmtSize);
    put16(b + 20, h.formatCode);
    put16(b + 22, h.channels);
    put32(b + 24, h.sampleRate);
    put32(b + 28, h.byteRate);
    put16(b + 32, h.blockAlign);
    put16(b + 34, h.bitsPerSample);
    std::memcpy(b + 36, h.dataTag.data(), 4);
    put32(b + 40, h.dataSize);
    stream.insert(b, sizeof b, 0);
}

std::vector<float> WavCodec::pcm16ToFloat(const std::vector<int16_t>& v) {
    std::vector<float> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<float>(static_cast<double>(v[i]) / 32767.0);
    return out;
}

}  // namespace kestrum
