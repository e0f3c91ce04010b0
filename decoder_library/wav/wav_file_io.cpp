#include "wav/wav_file_io.h"

#include <cstdio>
#include <vector>

namespace kestrum {

WavFileIO::~WavFileIO() { close(); }

bool WavFileIO::open(const std::string& path) {
    close();
    parseResult_ = WavParseResult::Ok;
    if (!file_.open(path)) {
        std::printf("open file %s failed..\n", path.c_str());
        std::fflush(stdout);
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!file_.readAll(bytes)) {
        std::printf("open file %s failed..\n", path.c_str());
        std::fflush(stdout);
        file_.close();
        return false;
    }
    bytes_.clear();
    bytes_.append(bytes);
    bytes.clear();
    bytes.shrink_to_fit();

    buffer_.clear();
    parseResult_ = codec_.parse(bytes_, header_, buffer_);
    if (parseResult_ != WavParseResult::Ok) {
        std::printf("open file %s failed.. (%s)\n", path.c_str(), describe(parseResult_));
        std::fflush(stdout);
        file_.close();
        bytes_.clear();
        return false;
    }
    format_.bitsPerSample = header_.bitsPerSample;
    format_.sampleRate = header_.sampleRate;
    format_.channels = header_.channels;
    dataSize_ = header_.dataSize;
    appendSamples(buffer_.getSamples());
    buffer_.clear();
    setChannels(header_.channels);
    open_ = true;
    return true;
}

void WavFileIO::close() {
    file_.close();
    open_ = false;
}

void WavFileIO::setFormat(const WavFormat& format) {
    format_ = format;
    const size_t bytesPerSample = format.bitsPerSample / 8;
    header_.channels = static_cast<uint16_t>(format.channels);
    header_.bitsPerSample = static_cast<uint16_t>(format.bitsPerSample);
    header_.sampleRate = static_cast<uint32_t>(format.sampleRate);
    header_.fmtSize = 16;
    header_.byteRate = static_cast<uint32_t>(format.channels * format.sampleRate * bytesPerSample);
    header_.blockAlign = static_cast<uint16_t>(bytesPerSample * format.channels);
    header_.dataSize = dataSize_;
    header_.riffSize = dataSize_ + 36;
    // Only an object written to disk would need the header bytes in front of its data; this library never writes
    // a file, so the header is kept in the record alone.
}

}  // namespace kestrum
