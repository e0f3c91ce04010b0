#pragma once
// A RIFF/WAVE file read batch by batch, never whole: its header once, then its samples (converted to float as
// WavCodec converts them) in consecutive batches from any sample on. What it holds is one batch of bytes, whatever
// the file's length, so a long recording can be searched in a pass and a part of it read in another.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/read_only_file.h"
#include "wav/wav_codec.h"
#include "wav/wav_header.h"

namespace kestrum {

class WavStreamReader {
public:
    // Samples converted per batch.
    static constexpr size_t kBatchSamples = 1 << 16;

    // Opens the file and reads its header. False, after printing "open file <path> failed.." (with the reason when
    // the file itself opened), unless the path names a regular file that holds a readable WAV recording (see
    // WavCodec); the samples then start at the first batch.
    bool open(const std::string& path);
    WavParseResult lastParseResult() const { return parseResult_; }
    const WavHeader& header() const { return header_; }
    // Interleaved samples in the file as the header was read (a file cut short counts the samples it holds).
    uint64_t sampleCount() const { return data_.sampleCount(); }

    // Moves to sample `index` (at most the end); the next batch starts there.
    void seekSample(uint64_t index);
    // The next at most `most` samples (at most kBatchSamples) as floats, replacing `batch`'s contents; empty at
    // the end of the samples, or when the file ended early.
    void nextBatch(std::vector<float>& batch, size_t most = kBatchSamples);

private:
    platform::ReadOnlyFile file_;
    WavHeader header_;
    WavSampleData data_;
    uint64_t dataOffset_ = 0;  // bytes from the start of the file to the first sample
    uint64_t next_ = 0;        // the next sample to read
    std::vector<uint8_t> bytes_;
    WavParseResult parseResult_ = WavParseResult::Ok;
};

// Prints "open file <path> failed.." and, when not empty, the reason in parentheses, on standard output.
void printOpenFailure(const std::string& path, const std::string& reason);

}  // namespace kestrum
