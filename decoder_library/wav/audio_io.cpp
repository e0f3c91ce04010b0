/*
 * Cuts fixed-size blocks from interleaved samples at a sample position. Each setter recomputes
 * block and hop sizes in samples as channels times frames, so each hop is a whole number of
 * frames.
 */
#include "wav/audio_io.h"

#include <algorithm>
#include <cmath>

#include "wav/sample_layout.h"

namespace kestrum {

AudioIO::AudioIO(size_t channels) { setChannels(channels); }

AudioIO::AudioIO(std::vector<float> samples, size_t channels) : samples_(std::move(samples)) { setChannels(channels); }

void AudioIO::setChannels(size_t n) {
    channels_ = std::max<size_t>(n, 1);
    updateSampleCounts();
}

void AudioIO::setBlockLength(size_t n) {
    // The hop keeps its old frame count; call setHopRatio afterwards to derive it from this
    // length.
    blockLength_ = n;
    updateSampleCounts();
}

void AudioIO::setHopRatio(float r) {
    hopRatio_ = r;
    const float hop = static_cast<float>(blockLength_) * r;
    // For example, 1024 frames at ratio 0.5 give a hop of 512; a non-finite or non-positive
    // product gives 0, and the position then never moves.
    hopLength_ = (std::isfinite(hop) && hop > 0.0f) ? static_cast<size_t>(hop) : 0;
    updateSampleCounts();
}

void AudioIO::updateSampleCounts() {
    blockSamples_ = channels_ * blockLength_;
    hopSamples_ = channels_ * hopLength_;
}

std::vector<float> AudioIO::readBlock() {
    std::vector<float> block;
    if (position_ < samples_.size()) {
        const size_t end = position_ + std::min(blockSamples_, samples_.size() - position_);
        block.assign(samples_.begin() + static_cast<std::ptrdiff_t>(position_),
                     samples_.begin() + static_cast<std::ptrdiff_t>(end));
    }
    position_ += hopSamples_;
    return block;
}

std::vector<float> AudioIO::readMonoBlock() {
    std::vector<float> block = readBlock();
    return channels_ > 1 ? downmixToMono(block, channels_) : block;
}

void AudioIO::clearSamples() {
    samples_.clear();
    position_ = 0;
}

}  // namespace kestrum
