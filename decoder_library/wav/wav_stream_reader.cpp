/*
 * Implements WavStreamReader: open resets all read state, parses the header through a
 * FileByteSource over the open file with WavCodec, and keeps the byte position where samples
 * begin. nextBatch then reads only the bytes of one batch at an offset computed from that position
 * and the cursor, and converts them to float. seekSample only moves the cursor.
 */
#include "wav/wav_stream_reader.h"

#include <algorithm>
#include <cstdio>

#include "wav/file_byte_source.h"

namespace kestrum {
namespace {

// Stored width of one sample in bytes; 0 for None.
size_t bytesPerSample(WavSampleFormat format) {
    switch (format) {
        case WavSampleFormat::Pcm16: return 2;
        case WavSampleFormat::Float32: return 4;
        case WavSampleFormat::None: break;
    }
    return 0;
}

}  // namespace

void printOpenFailure(const std::string& path, const std::string& reason) {
    if (reason.empty()) {
        std::printf("open file %s failed..\n", path.c_str());
    } else {
        std::printf("open file %s failed.. (%s)\n", path.c_str(), reason.c_str());
    }
    std::fflush(stdout);
}

bool WavStreamReader::open(const std::string& path) {
    // Reset first, so a failed open reports sampleCount 0 rather than the previous file's samples.
    data_ = WavSampleData{};
    next_ = 0;
    parseResult_ = WavParseResult::Ok;
    if (!file_.open(path)) {
        printOpenFailure(path, "");
        return false;
    }
    FileByteSource source(file_);
    parseResult_ = WavCodec{}.parseHeader(source, header_, data_);
    if (parseResult_ != WavParseResult::Ok) {
        data_ = WavSampleData{};
        file_.close();
        printOpenFailure(path, describe(parseResult_));
        return false;
    }
    // The header parse leaves the source just past the header, which is where the first sample
    // sits.
    dataOffset_ = source.position();
    return true;
}

void WavStreamReader::seekSample(uint64_t index) { next_ = std::min<uint64_t>(index, sampleCount()); }

void WavStreamReader::nextBatch(std::vector<float>& batch, size_t most) {
    const size_t size = bytesPerSample(data_.format);
    // The smallest of the request, kBatchSamples and what remains: most 100000 with 70000 left
    // gives 65536.
    const auto count = static_cast<size_t>(
        std::min<uint64_t>({static_cast<uint64_t>(std::min(most, kBatchSamples)), sampleCount() - next_}));
    batch.resize(count);
    if (count == 0 || !file_.isOpen()) {
        batch.clear();
        return;
    }
    bytes_.resize(count * size);
    // Sample n lies at dataOffset_ + n * size: Pcm16 sample 10 after a 44-byte header is at byte
    // 64.
    const size_t got = file_.readAt(static_cast<size_t>(dataOffset_ + next_ * size), bytes_.data(), bytes_.size());
    // A trailing partial sample is dropped: 7 bytes read at 2 bytes per sample keep 6, three
    // samples.
    const size_t whole = got / size * size;
    batch.resize(WavCodec::convertSamples(data_.format, bytes_.data(), whole, batch.data()));
    // A file that shrank since its header was read ends here.
    next_ = got < bytes_.size() ? sampleCount() : next_ + batch.size();
}

}  // namespace kestrum
