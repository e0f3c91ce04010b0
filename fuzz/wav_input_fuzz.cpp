// Fuzz target: arbitrary bytes as a recording, through the WAV reader and through the whole decode entry.
// Any crash, sanitizer report, hang or a result code outside 0 to 6 is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "entry/decode_entry.h"
#include "wav/wav_codec.h"
#include "wav/wav_file_io.h"

namespace {

std::string recordingPath() {
    static const std::string path = "/tmp/kestrum_fuzz_" + std::to_string(::getpid()) + ".wav";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader and the decoder trace to standard output; the fuzzer's own report goes to standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrum::ByteStream stream;
    stream.write(data, size);
    kestrum::WavHeader header;
    kestrum::AudioBuffer buffer;
    const kestrum::WavParseResult parsed = kestrum::WavCodec().parse(stream, header, buffer);
    if (parsed == kestrum::WavParseResult::Ok && buffer.size() * 2 > size) std::abort();  // more samples than bytes

    const std::string path = recordingPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written) return 0;

    kestrum::WavFileIO wav;
    if (wav.open(path) != (parsed == kestrum::WavParseResult::Ok)) std::abort();

    float seconds = -1.0f;
    const int code = kestrum::decodeEntry("A1", path.c_str(), &seconds);
    if (code < 0 || code > 6) std::abort();
    if ((code == 0 || code == 1) && !(seconds >= 0.0f)) std::abort();
    return 0;
}
