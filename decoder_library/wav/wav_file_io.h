#pragma once
// An AudioIO bound to a RIFF/WAVE file that is read whole into memory, or (never opened) an in-memory target that
// only carries a format.
#include <cstdint>
#include <string>

#include "platform/read_only_file.h"
#include "wav/audio_buffer.h"
#include "wav/audio_io.h"
#include "wav/byte_stream.h"
#include "wav/wav_codec.h"
#include "wav/wav_header.h"

namespace kestrum {

struct WavFormat {
    size_t sampleRate = 0;
    size_t bitsPerSample = 0;
    size_t channels = 0;
};

class WavFileIO : public AudioIO {
public:
    using AudioIO::AudioIO;
    ~WavFileIO() override;

    // Reads and parses the whole file. The object is open only when the path names a regular file that holds a
    // readable WAV recording (see WavCodec); otherwise it stays closed, and a path that does not open prints
    // "open file <path> failed..". Returns isOpen().
    bool open(const std::string& path);
    bool isOpen() const { return open_ && file_.isOpen(); }
    void close();
    // Why the last open failed (Ok after a successful open, or when the file itself could not be opened).
    WavParseResult lastParseResult() const { return parseResult_; }

    size_t getSampleRate() const { return format_.sampleRate; }
    void setSampleRate(size_t r) { format_.sampleRate = r; }
    const WavFormat& getFormat() const { return format_; }
    const WavHeader& getHeader() const { return header_; }
    // Stores the format and fills the header from it.
    void setFormat(const WavFormat& format);

private:
    WavHeader header_;
    WavCodec codec_;
    ByteStream bytes_;
    WavFormat format_;
    uint32_t dataSize_ = 0;
    AudioBuffer buffer_;
    platform::ReadOnlyFile file_;
    bool open_ = false;
    WavParseResult parseResult_ = WavParseResult::Ok;
};

}  // namespace kestrum
