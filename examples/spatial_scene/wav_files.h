#pragma once
// WAV files of the example: the recordings that may replace generated source signals, read with the decoder
// library's own WAV reader, and the rendered scene, written as 32-bit float samples with the header float
// readers expect (extended fmt chunk and fact chunk, float_wav_header.h).
#include <cstdint>
#include <string>
#include <vector>

#include "replacement_file.h"
#include "utility/watermark/watermark_format.h"

namespace scene {

// The decoder reads this many seconds of a recording, from half of them before its largest signed sample (or from
// the start, when that lies in the first half): a recording must last at least that long, and its loudest sample
// must lie at least the lead before its end, or the decoder reads less than the excerpt the watermark's limits were
// measured on.
inline constexpr uint64_t kDecoderExcerptSeconds = tolv::util::wm::READER_EXCERPT_SECONDS;
inline constexpr uint64_t kDecoderLeadSeconds = kDecoderExcerptSeconds / 2;

struct Recording {
    uint32_t rate = 0;
    uint32_t channels = 0;
    std::vector<float> samples;  // interleaved
};

// Reads a WAV file of 16-bit integer or 32-bit float samples; false with the reason in `error` otherwise. A path
// that names no readable regular file is refused with the system's reason, or with what it names instead (a named
// pipe is not opened, so nothing waits on it): "cannot be read: No such file or directory".
bool readRecording(const std::string& path, Recording& recording, std::string& error);

// A float WAV file written block by block, so a recording of any length needs no more memory than one block. It is
// written beside its path and takes the path's place only when whole (replacement_file.h): a write that fails
// leaves what the path held. Until then its header announces no samples, so that not even the file beside, left
// by a process killed outright, claims more than it holds. On the way it keeps what the decoder looks for: the
// largest magnitude and the first of the largest signed samples.
class FloatWavWriter {
public:
    // Makes the file beside `path`, for `frames` sample frames; false with the reason in `error` (and no file made
    // when the length does not fit a WAV file).
    bool open(const std::string& path, uint16_t channels, uint32_t rate, uint64_t frames, std::string& error);
    // Appends interleaved samples (whole frames); false with the reason in `error`, also for more frames than
    // announced. After a failure the file beside is gone and the path keeps what it held.
    bool write(const float* interleaved, size_t frames, std::string& error);
    // Writes the header for the frames announced, flushes and closes the file and puts it in the path's place;
    // false with the reason in `error` (the path keeping what it held), also when fewer frames were written than
    // announced.
    bool close(std::string& error);

    uint64_t samplesWritten() const { return samples_; }
    // The largest magnitude written so far (0 before any sample).
    float peak() const { return peak_; }
    // The index of the largest signed sample written so far, the first of equal ones, as the decoder finds it.
    uint64_t loudestSample() const { return loudest_; }

private:
    ReplacementFile file_;
    std::vector<uint8_t> header_;
    std::vector<uint8_t> bytes_;
    uint16_t channels_ = 0;
    uint64_t announced_ = 0;  // samples
    uint64_t samples_ = 0;
    float peak_ = 0.0f;
    float largest_ = 0.0f;
    uint64_t loudest_ = 0;
};

// Writes interleaved float samples as a 32-bit float WAV file; false with the reason in `error`.
bool writeFloatWav(const std::string& path, const std::vector<float>& interleaved, uint16_t channels, uint32_t rate,
                   std::string& error);

// Where the decoder's excerpt lies in a recording of `samples` interleaved samples whose largest signed sample has
// index `loudestSample`, found with the decoder's own rule, and how much of it the recording holds.
struct DecoderExcerpt {
    uint64_t startFrame = 0;
    uint64_t frames = 0;        // read from the recording
    uint64_t wantedFrames = 0;  // the excerpt's full length
    bool whole() const { return frames >= wantedFrames; }
};
DecoderExcerpt decoderExcerpt(uint64_t loudestSample, uint32_t channels, uint32_t rate, uint64_t samples);

}  // namespace scene
