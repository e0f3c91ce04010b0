/*
 * These helpers build WAV files byte by byte, so tests can write canonical, truncated or malformed
 * recordings. chunk and fmtBody produce little-endian chunk bytes, and riff puts them behind a
 * RIFF header whose size is counted from them. pcm16Wav, float32Wav and pcm16WavFromFloat join
 * these into complete files. TempDir gives each test a fresh directory, removed with its contents
 * when the object goes out of scope, and writeBytes and readBytes move bytes to and from disk.
 */
#pragma once
// Helpers for decoder tests that need files: a temporary directory, byte-level WAV builders and sox.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kestrum::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrum_test_XXXXXX").string();
        // mkdtemp replaces the X's in place. If it fails, path_ stays empty and file() then
        // returns the bare name, relative to the working directory.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncation lets tests reuse a file name for each case.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The low byte is written first, as RIFF is little-endian.
inline void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void putTag(std::vector<uint8_t>& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

inline std::vector<uint8_t> chunk(const char* tag, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> b;
    // The extra 9 bytes cover the 8-byte chunk header and at most one pad byte.
    b.reserve(body.size() + 9);
    putTag(b, tag);
    put32(b, static_cast<uint32_t>(body.size()));
    for (uint8_t v : body) b.push_back(v);
    // An odd body gets one zero pad byte, while the size field keeps the unpadded length. A 5-byte
    // body therefore gives 14 bytes.
    if (body.size() & 1u) b.push_back(0);
    return b;
}

struct FmtSpec {
    uint16_t formatCode = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    uint32_t size = 16;              // 16, 18 or 40 (40 writes WAVE_FORMAT_EXTENSIBLE fields)
    uint16_t subFormat = 1;          // sub-format code when size is 40
};

inline std::vector<uint8_t> fmtBody(const FmtSpec& f) {
    std::vector<uint8_t> b;
    put16(b, f.formatCode);
    put16(b, f.channels);
    put32(b, f.rate);
    // This is the byte rate. For example, 8000 Hz × 2 channels × 2 bytes gives 32000. bits / 8
    // truncates, so 24 bits counts as 3 bytes.
    put32(b, f.rate * f.channels * (f.bits / 8u));
    put16(b, static_cast<uint16_t>(f.channels * (f.bits / 8u)));
    put16(b, f.bits);
    // The extension size is 0 for an 18-byte body and 22 for a 40-byte one.
    if (f.size >= 18) put16(b, static_cast<uint16_t>(f.size - 18));
    if (f.size == 40) {
        put16(b, f.bits);
        put32(b, 0);
        put16(b, f.subFormat);
        const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), tail, tail + 14);
    }
    // Zeros are padded or bytes cut to the declared size, so any size gives a body of exactly that
    // many bytes.
    b.resize(f.size, 0);
    return b;
}

// "RIFF" size "WAVE" followed by the given chunks.
inline std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> body;
    putTag(body, "WAVE");
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> b;
    putTag(b, "RIFF");
    // The RIFF size counts "WAVE" and the chunks, not the 8-byte RIFF header itself.
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline std::vector<uint8_t> pcm16Bytes(const std::vector<int16_t>& v) {
    std::vector<uint8_t> b;
    for (int16_t s : v) put16(b, static_cast<uint16_t>(s));
    return b;
}

inline std::vector<uint8_t> float32Bytes(const std::vector<float>& v) {
    std::vector<uint8_t> b;
    for (float s : v) {
        uint32_t bits;
        // memcpy copies the float's bit pattern into an integer without breaking aliasing rules.
        std::memcpy(&bits, &s, 4);
        put32(b, bits);
    }
    return b;
}

// A canonical 16-bit PCM file.
inline std::vector<uint8_t> pcm16Wav(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
    FmtSpec f;
    f.channels = channels;
    f.rate = rate;
    return riff({chunk("fmt ", fmtBody(f)), chunk("data", pcm16Bytes(samples))});
}

// A canonical 32-bit float file.
inline std::vector<uint8_t> float32Wav(const std::vector<float>& samples, uint16_t channels, uint32_t rate) {
    FmtSpec f;
    f.formatCode = 3;
    f.bits = 32;
    f.channels = channels;
    f.rate = rate;
    return riff({chunk("fmt ", fmtBody(f)), chunk("data", float32Bytes(samples))});
}

// A canonical 16-bit PCM file from float samples, held to full scale.
inline std::vector<uint8_t> pcm16WavFromFloat(const std::vector<float>& samples, uint16_t channels, uint32_t rate) {
    std::vector<int16_t> ints(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // Samples are clamped to [-1, 1], scaled by 32767 and rounded to nearest. So 0.9 gives
        // 29490 and -1 gives -32767, which means -32768 is never written.
        ints[i] = static_cast<int16_t>(std::lrint(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    }
    return pcm16Wav(ints, channels, rate);
}

// Runs a shell command; true when it exits with 0.
inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace kestrum::test
