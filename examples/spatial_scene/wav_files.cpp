#include "wav_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "excerpt/resample_excerpt.h"
#include "file_kind.h"
#include "float_wav_header.h"
#include "utility/watermark/watermark_format.h"
#include "wav/wav_codec.h"
#include "wav/wav_file_io.h"

namespace scene {

namespace {

constexpr const char* kCannotRead = "cannot be read";

// Why `path`, which the WAV reader could not open as a file, cannot be read: the system's reason, or what it names
// instead of a regular file. Only a regular file is opened, without waiting, so a named pipe blocks nothing.
std::string whyUnreadable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return because(kCannotRead, errno);
    if (S_ISDIR(st.st_mode)) return because(kCannotRead, EISDIR);
    if (!S_ISREG(st.st_mode))
        return std::string(kCannotRead) + ": it is " + fileKind(st.st_mode) +
               ", and a recording is read from a regular file only";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return because(kCannotRead, errno);
    ::close(fd);
    // It opens now: it was replaced since the reader tried, or failed in a way the system does not name.
    return kCannotRead;
}

}  // namespace

bool readRecording(const std::string& path, Recording& recording, std::string& error) {
    kestrum::WavFileIO file;
    // The reason is reported once, in the example's words: the reader's own trace line stays off.
    file.setFailureTrace(false);
    if (!file.open(path)) {
        error = file.lastFailure().empty() ? whyUnreadable(path) : file.lastFailure();
        return false;
    }
    recording.rate = static_cast<uint32_t>(file.getSampleRate());
    recording.channels = static_cast<uint32_t>(file.getFormat().channels);
    recording.samples = std::move(file.getSamples());
    return true;
}

bool FloatWavWriter::open(const std::string& path, uint16_t channels, uint32_t rate, uint64_t frames,
                          std::string& error) {
    file_.discard();
    const auto header = floatWavHeader(channels, rate, frames);
    if (!header) {
        error = "too long for a WAV file";
        return false;
    }
    header_ = *header;
    if (!file_.create(path, error)) return false;
    channels_ = channels;
    announced_ = frames * channels;
    samples_ = 0;
    peak_ = 0.0f;
    largest_ = 0.0f;
    loudest_ = 0;
    // The header written last, at close, holds the sizes; until then it announces no samples.
    const auto empty = floatWavHeader(channels, rate, 0);
    return file_.append(empty->data(), empty->size(), error);
}

bool FloatWavWriter::write(const float* interleaved, size_t frames, std::string& error) {
    const size_t count = frames * channels_;
    if (!file_.isOpen() || count > announced_ - samples_) {
        error = file_.isOpen() ? "more samples than its header announces" : "is not open";
        return false;
    }
    // Nothing to append (a recording without samples): the empty buffer's null pointer is not handed on.
    if (count == 0) return true;
    bytes_.resize(4 * count);
    for (size_t i = 0; i < count; ++i) {
        const float v = interleaved[i];
        // The decoder's first pass: the first of the largest signed samples.
        if (samples_ + i == 0 || v > largest_) {
            largest_ = v;
            loudest_ = samples_ + i;
        }
        peak_ = std::max(peak_, std::fabs(v));
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int shift = 0; shift < 32; shift += 8) bytes_[4 * i + shift / 8] = static_cast<uint8_t>(bits >> shift);
    }
    samples_ += count;
    return file_.append(bytes_.data(), bytes_.size(), error);
}

bool FloatWavWriter::close(std::string& error) {
    if (!file_.isOpen()) {
        error = "is not open";
        return false;
    }
    if (samples_ != announced_) {
        file_.discard();
        error = "holds fewer samples than its header announces: it is not put in place";
        return false;
    }
    return file_.writeAt(0, header_.data(), header_.size(), error) && file_.commit(error);
}

bool writeFloatWav(const std::string& path, const std::vector<float>& interleaved, uint16_t channels, uint32_t rate,
                   std::string& error) {
    if (channels == 0 || interleaved.size() % channels != 0) {
        error = "the samples do not fill whole frames";
        return false;
    }
    FloatWavWriter writer;
    const size_t frames = interleaved.size() / channels;
    return writer.open(path, channels, rate, frames, error) && writer.write(interleaved.data(), frames, error) &&
           writer.close(error);
}

DecoderExcerpt decoderExcerpt(uint64_t loudestSample, uint32_t channels, uint32_t rate, uint64_t samples) {
    const uint64_t ch = std::max<uint32_t>(channels, 1);
    const kestrum::ExcerptBounds bounds = kestrum::excerptBoundsAt(loudestSample, ch, rate);
    DecoderExcerpt excerpt;
    excerpt.startFrame = bounds.start / ch;
    excerpt.frames = (std::min(bounds.end, samples) - std::min(bounds.start, samples)) / ch;
    excerpt.wantedFrames = tolv::util::wm::READER_EXCERPT_SECONDS * rate;
    return excerpt;
}

}  // namespace scene
