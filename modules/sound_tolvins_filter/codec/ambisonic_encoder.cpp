/*
 * Encodes one source's mono block into channel blocks in one run: input() fetches the upstream
 * frame, monoSignal reduces it to one signal, prepareOutput takes a fresh frame, and process_
 * writes silence, held gains or a ramp from the last direction's gains to the current ones. Gains
 * come from currentGains and lastGains, which reuse the copy in lastGains_ when the cell matches,
 * and keepAsLast records them after each ramp. A sum target set through addNextOutputInto is used
 * by one run, either inside the encode kernels or by addOutputToSum afterwards, and takeAddedFrame
 * reports and clears it.
 */
#include "codec/ambisonic_encoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "basic/simd_util.h"
#include "codec/ambisonic_encode_kernels.h"

namespace tolv::codec {

using basic::Frame;

// Returns 4 when a key is taken and 0 for a null value, an unknown key or an order that
// setAmbiOrder rejects; any float is taken as an angle, including (-1, -1), which process_ turns
// into silence.
size_t AmbisonicEncoder::setParam(const std::string& key, const void* value, size_t /*length*/) {
    if (!value) return 0;
    if (key == "theta") {
        std::memcpy(&theta_, value, sizeof theta_);
        return 4;
    }
    if (key == "phi") {
        std::memcpy(&phi_, value, sizeof phi_);
        return 4;
    }
    if (key == "ambi_order") {
        uint32_t order;
        std::memcpy(&order, value, sizeof order);
        return params_.setAmbiOrder(order) ? 4 : 0;
    }
    return 0;
}

size_t AmbisonicEncoder::getParam(const std::string& key, void* value) const {
    if (!value) return 0;
    if (key == "theta") {
        std::memcpy(value, &theta_, sizeof theta_);
        return 4;
    }
    if (key == "phi") {
        std::memcpy(value, &phi_, sizeof phi_);
        return 4;
    }
    if (key == "ambi_order") {
        const uint32_t order = params_.getAmbiOrder();
        std::memcpy(value, &order, sizeof order);
        return 4;
    }
    return 0;
}

// lastEncoderStatus_ is left as it is: after a ramp, all four angles are now zero, so a next run
// at (0, 0) takes the held path.
bool AmbisonicEncoder::reset() {
    theta_ = phi_ = lastTheta_ = lastPhi_ = 0.0f;
    lastCell_ = kNoCell;
    return false;
}

// Only a real change of rate clears the angles and the kept cell, as reset does.
void AmbisonicEncoder::setSampleRate(uint32_t rate) {
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    theta_ = phi_ = lastTheta_ = lastPhi_ = 0.0f;
    lastCell_ = kNoCell;
}

const float* AmbisonicEncoder::currentGains(uint32_t cell) {
    // A cell's gains are copied into lastGains_ by keepAsLast, so a direction in the last cell
    // reads them from there; any other cell goes to getCellParams with ownCurrentGains_ as room.
    return cell == lastCell_ ? lastGains_.data()
                             : AmbiEncodeParams::getCellParams(cell, theta_, phi_, ownCurrentGains_);
}

const float* AmbisonicEncoder::lastGains() {
    // After reset or setSampleRate, lastCell_ is kNoCell and the gains are worked out again from
    // the last angles, then (0, 0).
    return lastCell_ != kNoCell ? lastGains_.data()
                                : AmbiEncodeParams::getAmbiEncodeParams(lastTheta_, lastPhi_, ownLastGains_);
}

void AmbisonicEncoder::keepAsLast(uint32_t cell, const float* cur) {
    lastTheta_ = theta_;
    lastPhi_ = phi_;
    // When the cell was unchanged, cur already points into lastGains_, and the copy is skipped.
    if (cur != lastGains_.data()) std::copy(cur, cur + lastGains_.size(), lastGains_.begin());
    lastCell_ = cell;
}

const Frame* AmbisonicEncoder::input() const {
    if (inputNodes_.empty() || !inputNodes_.begin()->second) return nullptr;
    return inputNodes_.begin()->second->outputFrame().get();
}

void AmbisonicEncoder::prepareOutput(const Frame& in, size_t n) {
    outputBuffer_ = ownFrames_.next(params_.getChannel(), in.getSamplingRate(), n);
}

const float* AmbisonicEncoder::monoSignal(const Frame& in) {
    const size_t n = in.getBufferLength();
    const size_t channels = in.getChannelCount();
    const auto& raw = in.getRaw();
    // One channel holding the whole block is used in place, without a copy.
    if (channels <= 1 && raw.size() >= n) return raw.data();
    // Resized only when the length changes, so blocks of the same length allocate nothing.
    if (mono_.size() != n) mono_.assign(n, 0.0f);
    if (channels == 2 && raw.size() >= 2 * n) {
        basic::downmixStereoWithSimd(mono_.data(), raw.data(), n);
    } else if (channels > 0) {
        // Frames past `avail` give zero: 3 channels, 9 values and n = 4 give avail = 3, so
        // mono_[3] = 0.
        const size_t avail = raw.size() / channels;
        for (size_t i = 0; i < n; ++i) {
            float sum = 0.0f;
            if (i < avail) {
                for (size_t c = 0; c < channels; ++c) sum += raw[i * channels + c];
            }
            mono_[i] = sum / static_cast<float>(channels);
        }
    } else {
        std::fill(mono_.begin(), mono_.end(), 0.0f);
    }
    return mono_.data();
}

const Frame* AmbisonicEncoder::takeAddedFrame() {
    const Frame* added = addedFrame_;
    addedFrame_ = nullptr;
    sumTarget_ = {};
    return added;
}

void AmbisonicEncoder::addOutputToSum() {
    if (sumTarget_.sum == nullptr) return;
    const auto& raw = outputBuffer_->getRaw();
    // A frame of another size is not added, and addedFrame_ stays as it was.
    if (raw.size() != sumTarget_.size) return;
    if (sumTarget_.weights == nullptr) {
        basic::mixWithSimd(sumTarget_.sum, raw.data(), raw.size());
    } else {
        const size_t n = outputBuffer_->getBufferLength();
        // Each channel block takes the same n weights.
        for (size_t c = 0; c < params_.getChannel(); ++c)
            basic::mixScaledWithSimd(sumTarget_.sum + c * n, raw.data() + c * n, sumTarget_.weights, n);
    }
    noteAddedToSum();
}

void AmbisonicEncoder::noteAddedToSum() {
    addedFrame_ = outputBuffer_.get();
    // One addition per target.
    sumTarget_ = {};
}

void AmbisonicEncoder::claimOutput(size_t blockBytes) {
    auto& raw = outputBuffer_->getRaw();
    const size_t bytes = raw.size() * sizeof(float);
    // 16 channels of 256 samples are 16 KiB and are claimed once the block reaches 2 MiB; 512
    // samples make 32 KiB and are not claimed.
    if (bytes > kClaimedFrameBytes || blockBytes < kBeyondCoreCacheBytes) return;
    // A string store of zeros over the whole frame: the processor takes such a run by whole cache lines, without
    // reading them in first, and the frame's own stores that follow find every line in the cache.
    std::memset(raw.data(), 0, bytes);
}

bool AmbisonicEncoder::sumTargetFits() const {
    return sumTarget_.sum != nullptr && outputBuffer_->getRaw().size() == sumTarget_.size;
}

std::shared_ptr<const Frame> AmbisonicEncoder::process_() {
    const Frame* in = input();
    if (!in) return outputBuffer_;
    const size_t n = in->getBufferLength();
    prepareOutput(*in, n);
    float* out = outputBuffer_->getRaw().data();
    const size_t channels = params_.getChannel();
    assert(outputBuffer_->getRaw().size() == channels * n);

    // (-1, -1) writes zeros and leaves the ramp state as it was.
    if (theta_ == -1.0f && phi_ == -1.0f) {
        std::fill(outputBuffer_->getRaw().begin(), outputBuffer_->getRaw().end(), 0.0f);
        addOutputToSum();
        return outputBuffer_;
    }
    const float* x = monoSignal(*in);
    // 64 sources of 16 channels of 1024 samples make 4 MiB: not streamed, since that is below 8
    // MiB.
    const size_t blockBytes = sourcesInBlock_ * channels * n * sizeof(float);
    const bool stream = blockBytes >= kStreamedBlockBytes;
    // A frame to be added goes into the sum as it is written, while its values are still in registers: a ramped
    // one whole or weighted, a held one whole (weighted, it is added once written). Whether it is streamed past
    // the caches or written through them (its lines claimed first where that pays) depends on how far beyond the
    // caches the block's frames are, as without a sum.
    const bool toSum = sumTargetFits();
    // Only an unweighted target goes into the held kernel; a weighted one is added by
    // addOutputToSum after the frame is written.
    float* sum = toSum && sumTarget_.weights == nullptr ? sumTarget_.sum : nullptr;
    // Streamed stores go past the cache, so a claim would be wasted.
    if (!stream) claimOutput(blockBytes);
    const uint32_t cell = AmbiAngle::getIndexFromAngle(theta_, phi_);
    const float* cur = currentGains(cell);
    // Held only when the last process_ ended on this same direction and no bypass_ ran since.
    if (lastEncoderStatus_ && lastTheta_ == theta_ && lastPhi_ == phi_) {
        if (sum != nullptr) {
            kernels::encodeHeldAndSum<simd::Native>(out, sum, x, cur, channels, n, stream);
            noteAddedToSum();
        } else {
            basic::scalarMultipleWithSIMD(out, x, cur, n, channels);
            addOutputToSum();
        }
        return outputBuffer_;
    }
    const float* last = lastGains();
    if (toSum) {
        kernels::encodeRampAndSum<simd::Native>(out, sumTarget_.sum, x, last, cur, channels, n, stream,
                                                sumTarget_.weights, rampScratch_);
        noteAddedToSum();
    } else {
        kernels::encodeRamp<simd::Native>(out, x, last, cur, channels, n, stream, rampScratch_);
    }
    // The ramp's end becomes the last direction, so an unchanged direction in the next block is
    // held.
    keepAsLast(cell, cur);
    lastEncoderStatus_ = true;
    return outputBuffer_;
}

std::shared_ptr<const Frame> AmbisonicEncoder::bypass_() {
    const Frame* in = input();
    if (!in) return outputBuffer_;
    const size_t n = in->getBufferLength();
    prepareOutput(*in, n);
    const float* x = monoSignal(*in);
    float* out = outputBuffer_->getRaw().data();
    for (size_t c = 0; c < params_.getChannel(); ++c) std::copy(x, x + n, out + c * n);
    // A later process_ then ramps from the last direction's gains, even if the direction has not
    // changed.
    lastEncoderStatus_ = false;
    addOutputToSum();
    return outputBuffer_;
}

}  // namespace tolv::codec
