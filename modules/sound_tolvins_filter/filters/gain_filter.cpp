/*
 * Scales a block of samples by a gain and ramps linearly across the block when the gain in effect
 * at the end of the previous block differs from the one now set. apply keeps the ramp state in
 * lastGain_ and lastStatus_. process_, runInto and skipBlock all leave lastStatus_ true and
 * lastGain_ equal to gain_, while bypass_ clears lastStatus_ so that the next processed block
 * starts from 0. Processed output goes into a frame taken from ownFrames_; bypassed output is the
 * input frame itself.
 */
#include "filters/gain_filter.h"

#include "filters/first_input.h"
#include "filters/frame_reuse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "basic/simd_util.h"

namespace tolv::filters {

size_t GainFilter::setParam(const std::string& key, const void* value, size_t /*length*/) {
    if (key != "gain" || !value) return 0;
    float gain;
    std::memcpy(&gain, value, sizeof gain);
    // Four bytes are read whatever `length` says. A refused gain reports 0 bytes and leaves gain_
    // unchanged.
    return setGain(gain) ? sizeof gain : 0;
}

bool GainFilter::setGain(float gain) {
    if (!std::isfinite(gain)) return false;
    gain_ = gain;
    return true;
}

size_t GainFilter::getParam(const std::string& key, void* value) const {
    if (key != "gain" || !value) return 0;
    std::memcpy(value, &gain_, sizeof gain_);
    return sizeof gain_;
}

bool GainFilter::reset() {
    outputBuffer_.reset();
    return true;
}

void GainFilter::setSampleRate(uint32_t /*rate*/) {}

void GainFilter::update() { process(); }

std::shared_ptr<const basic::Frame> GainFilter::bypass_() {
    if (firstInputFramePtr(inputNodes_) != nullptr)
        outputBuffer_ = firstInputHeld(inputNodes_);
    else
        outputBuffer_.reset();
    // The frames of the first processed block are made while passing blocks on, not when processing starts.
    if (outputBuffer_) {
        ownFrames_.prepare(*outputBuffer_);
        bypassShape_.remember(*outputBuffer_);
    } else {
        bypassShape_.forget();
    }
    lastStatus_ = false;
    lastGain_ = gain_;
    return outputBuffer_;
}

bool GainFilter::bypassSettled(const basic::Frame& in) const {
    // memcmp compares bit patterns, so a change from 0.0 to -0.0 counts as a gain change and keeps
    // the bypass unsettled.
    return isBypassed_ && !lastStatus_ && bypassShape_.same(in) && std::memcmp(&lastGain_, &gain_, sizeof gain_) == 0;
}

std::shared_ptr<const basic::Frame> GainFilter::process_() {
    const basic::Frame* in = firstInputFramePtr(inputNodes_);
    if (!in) {
        outputBuffer_.reset();
        return nullptr;
    }
    // A frame of our own, never one a bypass passed on nor one still held downstream.
    outputBuffer_ = ownFrames_.next(*in);
    const auto& x = in->getRaw();
    auto& y = outputBuffer_->getRaw();
    apply(x.data(), y.data(), std::min(x.size(), y.size()), in->getChannelCount(), in->getBufferLength());
    return outputBuffer_;
}

void GainFilter::runInto(const float* x, float* y, size_t length) { apply(x, y, length, 1, length); }

void GainFilter::skipBlock() {
    lastStatus_ = true;
    lastGain_ = gain_;
}

void GainFilter::apply(const float* x, float* y, size_t total, size_t channels, size_t length) {
    float start = lastGain_;
    if (!lastStatus_) {
        start = 0.0f;
        lastGain_ = 0.0f;
    }

    // When the gains already match, no ramp is needed: all `total` values are scaled by gain_ in
    // one vector call, whatever the channel layout.
    if (start == gain_) {
        basic::scalarMultipleWithSIMD(y, x, &gain_, total, 1);
    } else if (length > 0 && channels > 0) {
        // One gain per sample-frame, applied to every channel of that frame.
        const size_t frames = std::min(length, total / channels);
        // The ramp reaches gain_ exactly at sample-frame length-1. From 1.0 to 0.5 over 3 frames
        // the step is -0.25, which gives 1.0, 0.75 and 0.5. A one-frame block gets step 0 and is
        // scaled by start alone.
        const float step = length > 1 ? (gain_ - start) / static_cast<float>(length - 1) : 0.0f;
        float acc = 0.0f;
        if (channels == 1) {
            // The common mono block, without the loop over channels.
            for (size_t i = 0; i < frames; ++i) {
                // The first sample-frame takes start exactly, and each later one adds one more
                // step to the running offset.
                if (i > 0) acc += step;
                y[i] = x[i] * (start + acc);
            }
        } else {
            for (size_t i = 0; i < frames; ++i) {
                if (i > 0) acc += step;
                const float g = start + acc;
                for (size_t c = 0; c < channels; ++c) y[i * channels + c] = x[i * channels + c] * g;
            }
        }
    }

    lastStatus_ = true;
    lastGain_ = gain_;
}

}  // namespace tolv::filters
