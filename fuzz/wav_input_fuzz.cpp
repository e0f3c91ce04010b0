// Fuzz target: arbitrary bytes as a recording, through the WAV reader, the streaming reader and its excerpt, and
// through the whole decode entry. Any crash, sanitizer report, hang, a result code outside 0 to 6, or an excerpt
// that differs from the samples the whole-file reader holds is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "entry/decode_entry.h"
#include "excerpt/recording_excerpt.h"
#include "wav/wav_stream_reader.h"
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

    // Read in two passes, the excerpt is the slice of the whole recording that its bounds select.
    kestrum::WavStreamReader reader;
    if (reader.open(path) != wav.isOpen()) std::abort();
    if (wav.isOpen()) {
        if (reader.sampleCount() != wav.getSamples().size()) std::abort();
        kestrum::RecordingExcerpt excerpt;
        if (kestrum::readRecordingExcerpt(reader, path, 0, excerpt)) {
            const std::vector<float>& all = wav.getSamples();
            const kestrum::ExcerptBounds whole =
                kestrum::excerptBounds(all, wav.getChannels(), static_cast<uint64_t>(wav.getSampleRate()));
            const uint64_t first = whole.start - excerpt.bounds.start;
            if (excerpt.bounds.end - excerpt.bounds.start != whole.end - whole.start) std::abort();
            if (first + excerpt.samples.size() > all.size()) std::abort();
            for (size_t i = 0; i < excerpt.samples.size(); ++i) {
                if (std::memcmp(&excerpt.samples[i], &all[first + i], sizeof(float)) != 0) std::abort();
            }
        }
    }

    float seconds = -1.0f;
    const int code = kestrum::decodeEntry("A1", path.c_str(), &seconds);
    if (code < 0 || code > 6) std::abort();
    if ((code == 0 || code == 1) && !(seconds >= 0.0f)) std::abort();
    return 0;
}
