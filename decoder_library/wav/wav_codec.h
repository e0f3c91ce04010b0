#pragma once
// Reads the header and the samples of a RIFF/WAVE file held in a byte stream.
//
// The reader walks the chunk list after "RIFF"/"WAVE": chunks other than "fmt " and "data" (LIST, fact, bext, ...)
// are skipped together with the pad byte of an odd-sized chunk; "fmt " must come before "data". It accepts 16-bit
// integer PCM and 32-bit IEEE float samples (also inside WAVE_FORMAT_EXTENSIBLE), 1 to 32 channels, and a "fmt "
// chunk of 16, 18 or 40 bytes. The sample count follows the bytes that are really present, never a header's claim
// alone, so a truncated file yields the samples it holds. Float samples that are not finite are read as 0.
#include <cstdint>
#include <vector>

#include "wav/audio_buffer.h"
#include "wav/byte_stream.h"
#include "wav/wav_header.h"

namespace kestrum {

enum class WavParseResult {
    Ok,
    NotRiffWave,        // no "RIFF" tag, or no "WAVE" form
    MissingFmt,         // the chunk list ends (or "data" comes) before a "fmt " chunk
    BadFmtSize,         // a "fmt " chunk of another size than 16, 18 or 40 bytes, or cut short
    MissingData,        // the chunk list ends without a "data" chunk
    NoChannels,         // zero channels
    TooManyChannels,    // more than kMaxChannels
    UnsupportedFormat,  // neither 16-bit integer PCM nor 32-bit IEEE float
};

const char* describe(WavParseResult result);

class WavCodec {
public:
    static constexpr uint16_t kFormatPcm = 1;
    static constexpr uint16_t kFormatFloat = 3;
    static constexpr uint16_t kFormatExtensible = 0xFFFE;
    static constexpr uint16_t kMaxChannels = 32;

    virtual ~WavCodec() = default;

    // Reads from the stream's position. On Ok the header holds the file's fields and the buffer the samples
    // (appended); otherwise the buffer is unchanged and the header holds what was read before the problem.
    WavParseResult parse(ByteStream& stream, WavHeader& header, AudioBuffer& buffer) const;
    // Inserts the header's 44 bytes in front of the stream's first byte.
    void writeHeader(const WavHeader& header, ByteStream& stream) const;
    // One float per sample: value / 32767 (32767 gives 1, -32768 gives -1.000030517578125).
    static std::vector<float> pcm16ToFloat(const std::vector<int16_t>& v);
};

}  // namespace kestrum
