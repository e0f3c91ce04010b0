#pragma once
// An AudioIO bound to a RIFF/WAVE file whose samples are read whole into memory, or (never opened) an in-memory
// target that only carries a format. The file's bytes are read straight into the float samples, a piece at a time:
// nothing but the samples is kept.
#include <cstdint>
#include <string>

#include "platform/read_only_file.h"
#include "wav/audio_io.h"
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
    // readable WAV recording (see WavCodec) whose samples fit in the memory the process can still take, leaving
    // `keepFree` bytes of it for other work; otherwise it stays closed, and "open file <path> failed.." is printed
    // (followed by the reason when the file itself opened). Returns isOpen().
    bool open(const std::string& path, uint64_t keepFree = 0);
    bool isOpen() const { return open_ && file_.isOpen(); }
    void close();
    // Why the last open failed (Ok after a successful open, or when the file itself could not be opened).
    WavParseResult lastParseResult() const { return parseResult_; }
    // The reason the trace line of the last failed open gives in parentheses; empty after a successful open or
    // when the file itself could not be opened.
    const std::string& lastFailure() const { return failure_; }
    // Whether a failed open prints its trace line (on unless switched off: a caller that reports the failure in
    // its own words switches it off, so that the reason is not given twice).
    void setFailureTrace(bool on) { failureTrace_ = on; }

    size_t getSampleRate() const { return format_.sampleRate; }
    void setSampleRate(size_t r) { format_.sampleRate = r; }
    const WavFormat& getFormat() const { return format_; }
    const WavHeader& getHeader() const { return header_; }
    // Stores the format and fills the header from it.
    void setFormat(const WavFormat& format);

private:
    bool fail(const std::string& path, const std::string& reason);

    WavHeader header_;
    WavCodec codec_;
    WavFormat format_;
    uint32_t dataSize_ = 0;
    platform::ReadOnlyFile file_;
    bool open_ = false;
    bool failureTrace_ = true;
    WavParseResult parseResult_ = WavParseResult::Ok;
    std::string failure_;
};

}  // namespace kestrum
