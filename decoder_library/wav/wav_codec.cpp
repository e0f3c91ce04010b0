#include "wav/wav_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kestrum {
namespace {

bool readTag(ByteSource& s, std::array<char, 4>& tag) { return s.read(tag.data(), 4) == 4; }

bool tagIs(const std::array<char, 4>& tag, const char* text) { return std::memcmp(tag.data(), text, 4) == 0; }

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool read32(ByteSource& s, uint32_t& v) {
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

// Reads the body of a "fmt " chunk of the given size into the header; returns the sample format it declares.
WavParseResult readFmt(ByteSource& s, uint32_t size, WavHeader& h, WavSampleFormat& format) {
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
    format = WavSampleFormat::None;
    if (code == WavCodec::kFormatPcm && h.bitsPerSample == 16) format = WavSampleFormat::Pcm16;
    if (code == WavCodec::kFormatFloat && h.bitsPerSample == 32) format = WavSampleFormat::Float32;
    return WavParseResult::Ok;
}

// value / 32767: 32767 gives 1, -32768 gives -1.000030517578125.
float fromPcm16(int16_t v) { return static_cast<float>(static_cast<double>(v) / 32767.0); }

bool isTagCharacter(char c) { return c >= 0x20 && c <= 0x7E; }

// True when the bytes from the source's position to its end are a list of chunks: printable four-character tags,
// each with a size that the rest of the file holds (a pad byte missing at the very end is allowed). The position is
// left where it was.
bool isChunkList(ByteSource& s) {
    const size_t start = s.position();
    bool list = true;
    while (s.remaining() > 0) {
        std::array<char, 4> tag{};
        uint32_t size = 0;
        if (!readTag(s, tag) || !read32(s, size)) {
            list = false;
            break;
        }
        bool printable = true;
        for (char c : tag) printable = printable && isTagCharacter(c);
        if (!printable || size > s.remaining()) {
            list = false;
            break;
        }
        s.skip(static_cast<size_t>(size) + (size & 1u));
    }
    s.seek(start);
    return list;
}

// Samples are converted this many bytes at a time: a multiple of both sample sizes.
constexpr size_t kConvertBytes = 1 << 16;

// Converts `bytes` bytes of samples to floats at `out`; returns the count written.
size_t convertPcm16(const uint8_t* p, size_t bytes, float* out) {
    const size_t count = bytes / 2;
    for (size_t i = 0; i < count; ++i) out[i] = fromPcm16(static_cast<int16_t>(le16(p + 2 * i)));
    return count;
}

size_t convertFloat32(const uint8_t* p, size_t bytes, float* out) {
    const size_t count = bytes / 4;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t bits = le32(p + 4 * i);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        out[i] = std::isfinite(v) ? v : 0.0f;
    }
    return count;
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
        case WavParseResult::NotEnoughMemory: return "not enough memory for its samples";
    }
    return "unknown";
}

size_t WavSampleData::sampleCount() const {
    switch (format) {
        case WavSampleFormat::Pcm16: return byteCount / 2;
        case WavSampleFormat::Float32: return byteCount / 4;
        case WavSampleFormat::None: break;
    }
    return 0;
}

WavParseResult WavCodec::parseHeader(ByteSource& s, WavHeader& h, WavSampleData& data) const {
    data = WavSampleData{};
    std::array<char, 4> tag{};
    if (!readTag(s, tag) || !tagIs(tag, "RIFF")) return WavParseResult::NotRiffWave;
    h.riffTag = tag;
    if (!read32(s, h.riffSize)) return WavParseResult::NotRiffWave;
    if (!readTag(s, tag) || !tagIs(tag, "WAVE")) return WavParseResult::NotRiffWave;
    h.waveTag = tag;

    bool haveFmt = false;
    WavSampleFormat format = WavSampleFormat::None;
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
    if (format == WavSampleFormat::None) return WavParseResult::UnsupportedFormat;

    data.format = format;
    data.byteCount = std::min<size_t>(h.dataSize, s.remaining());
    // A size left unfilled: the samples run to the end of the file, unless what follows is a chunk list, which
    // makes this an empty chunk in the middle of the file.
    if (h.dataSize == kUnfilledSizeMax || (h.dataSize == 0 && !isChunkList(s))) data.byteCount = s.remaining();
    return WavParseResult::Ok;
}

size_t WavCodec::readSamples(ByteSource& s, const WavSampleData& data, std::vector<float>& out) {
    const size_t before = out.size();
    out.resize(before + data.sampleCount());  // std::bad_alloc leaves `out` as it was
    std::vector<uint8_t> bytes(std::min(kConvertBytes, data.byteCount));
    size_t written = before;
    size_t left = data.byteCount;
    while (left > 0) {
        const size_t want = std::min(left, bytes.size());
        const size_t got = s.read(bytes.data(), want);
        written += convertSamples(data.format, bytes.data(), got, out.data() + written);
        left -= got;
        if (got < want) break;  // the source ended early
    }
    out.resize(written);
    return written - before;
}

size_t WavCodec::convertSamples(WavSampleFormat format, const uint8_t* bytes, size_t byteCount, float* out) {
    switch (format) {
        case WavSampleFormat::Pcm16: return convertPcm16(bytes, byteCount, out);
        case WavSampleFormat::Float32: return convertFloat32(bytes, byteCount, out);
        case WavSampleFormat::None: break;
    }
    return 0;
}

WavParseResult WavCodec::parse(ByteSource& s, WavHeader& h, AudioBuffer& buffer) const {
    WavSampleData data;
    const WavParseResult r = parseHeader(s, h, data);
    if (r != WavParseResult::Ok) return r;
    readSamples(s, data, buffer.getSamples());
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
    for (size_t i = 0; i < v.size(); ++i) out[i] = fromPcm16(v[i]);
    return out;
}

}  // namespace kestrum
