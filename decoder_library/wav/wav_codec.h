#pragma once
// Reads the header and the samples of a RIFF/WAVE file from a byte source (memory or a file).
//
// The reader walks the chunk list after "RIFF"/"WAVE": chunks other than "fmt " and "data" (LIST, fact, bext, ...)
// are skipped together with the pad byte of an odd-sized chunk (a pad byte missing at the end of the file is not
// needed); "fmt " must come before "data". It accepts 16-bit integer PCM and 32-bit IEEE float samples (also inside
// WAVE_FORMAT_EXTENSIBLE), 1 to 32 channels, and a "fmt " chunk of 16, 18 or 40 bytes. The sample count follows the
// bytes that are really present, never a header's claim alone, so a truncated file yields the samples it holds. A
// "data" chunk whose size was never filled in (0 or 0xFFFFFFFF, as a writer that cannot seek back leaves it) holds
// the bytes to the end of the file when it is the last chunk. Float samples that are not finite are read as 0.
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
    NotEnoughMemory,    // the samples do not fit in the memory left
};

const char* describe(WavParseResult result);

enum class WavSampleFormat { None, Pcm16, Float32 };

// Where the samples are: the format and the count of sample bytes present from the start of the data chunk's body.
struct WavSampleData {
    WavSampleFormat format = WavSampleFormat::None;
    size_t byteCount = 0;
    size_t sampleCount() const;
};

class WavCodec {
public:
    static constexpr uint16_t kFormatPcm = 1;
    static constexpr uint16_t kFormatFloat = 3;
    static constexpr uint16_t kFormatExtensible = 0xFFFE;
    static constexpr uint16_t kMaxChannels = 32;
    // The largest data size a header can declare; with 0, the placeholder of a writer that never filled it in.
    static constexpr uint32_t kUnfilledSizeMax = 0xFFFFFFFFu;

    virtual ~WavCodec() = default;

    // Reads from the source's position. On Ok the header holds the file's fields and the buffer the samples
    // (appended); otherwise the buffer is unchanged and the header holds what was read before the problem.
    WavParseResult parse(ByteSource& source, WavHeader& header, AudioBuffer& buffer) const;
    // The header part of parse: on Ok the source stands at the first sample byte and `data` tells what follows.
    WavParseResult parseHeader(ByteSource& source, WavHeader& header, WavSampleData& data) const;
    // Reads the samples that `data` describes from the source's position and appends them to `out`, converted to
    // float; returns the count appended (fewer when the source ends early). Memory for all of them is taken
    // first: std::bad_alloc leaves `out` as it was.
    static size_t readSamples(ByteSource& source, const WavSampleData& data, std::vector<float>& out);
    // Converts `bytes` bytes of samples in `format` (a whole number of samples) to floats at `out`; returns the
    // count written.
    static size_t convertSamples(WavSampleFormat format, const uint8_t* bytes, size_t byteCount, float* out);
    // Inserts the header's 44 bytes in front of the stream's first byte.
    void writeHeader(const WavHeader& header, ByteStream& stream) const;
    // One float per sample: value / 32767 (32767 gives 1, -32768 gives -1.000030517578125).
    static std::vector<float> pcm16ToFloat(const std::vector<int16_t>& v);
};

}  // namespace kestrum
