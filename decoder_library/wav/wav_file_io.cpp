#include "wav/wav_file_io.h"

#include <cstdio>
#include <new>

#include "platform/memory_budget.h"
#include "wav/file_byte_source.h"
#include "wav/wav_stream_reader.h"

namespace kestrum {

WavFileIO::~WavFileIO() { close(); }

bool WavFileIO::fail(const std::string& path, const std::string& reason) {
    failure_ = reason;
    if (failureTrace_) printOpenFailure(path, reason);
    file_.close();
    return false;
}

bool WavFileIO::open(const std::string& path, uint64_t keepFree) {
    close();
    parseResult_ = WavParseResult::Ok;
    failure_.clear();
    if (!file_.open(path)) return fail(path, "");

    FileByteSource source(file_);
    WavSampleData data;
    parseResult_ = codec_.parseHeader(source, header_, data);
    if (parseResult_ != WavParseResult::Ok) return fail(path, describe(parseResult_));

    // Refused before anything is allocated when the samples cannot fit: running out halfway would end the process
    // or leave no memory for the decode.
    const uint64_t needed = static_cast<uint64_t>(data.sampleCount()) * sizeof(float);
    if (const auto shortfall = platform::memoryShortfall(needed, keepFree)) {
        parseResult_ = WavParseResult::NotEnoughMemory;
        return fail(path, std::string(describe(parseResult_)) + ": " + *shortfall);
    }
    clearSamples();
    try {
        WavCodec::readSamples(source, data, getSamples());
    } catch (const std::bad_alloc&) {
        clearSamples();
        getSamples().shrink_to_fit();
        parseResult_ = WavParseResult::NotEnoughMemory;
        return fail(path, std::string(describe(parseResult_)) + ": they need " +
                              std::to_string(platform::mebibytes(needed)) + " MiB");
    }
    format_.bitsPerSample = header_.bitsPerSample;
    format_.sampleRate = header_.sampleRate;
    format_.channels = header_.channels;
    dataSize_ = header_.dataSize;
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
