/*
 * Applies one gain to both channels of an interleaved stereo block: the input is split into two
 * mono working frames, each runs through its own gain filter, fed by a constant-output node that
 * presents that frame, and the results are interleaved into the effect's own two-channel frame.
 * The first processed block, at start and after a bypass, cross-fades from the dry input to the
 * gained signal. The first bypassed block after processing runs the filters once more and fades
 * back, and later bypassed blocks copy the dry samples. The stored gain is handed to both filters
 * again on reset and on a change of rate.
 */
#include "effects/stereo_gain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/effect_support.h"
#include "filters/frame_reuse.h"
#include "filters/gain_filter.h"

namespace tolv::effects {

StereoGain::StereoGain(const std::string& name)
    : FilterNode(name),
      leftGainFilter_(std::make_shared<filters::GainFilter>(name + "_left_gain")),
      rightGainFilter_(std::make_shared<filters::GainFilter>(name + "_right_gain")),
      coL_(std::make_shared<filters::ConstantOutput>("constant", nullptr)),
      coR_(std::make_shared<filters::ConstantOutput>("constant", nullptr)) {
    inFrameL_.next(1, detail::kInitialRate, detail::kInitialLength);
    inFrameR_.next(1, detail::kInitialRate, detail::kInitialLength);
    // Each constant output stands as the input of its gain filter and presents whichever working
    // frame runGains points it at.
    coL_->connect(leftGainFilter_);
    coR_->connect(rightGainFilter_);
    reset();
}

StereoGain::~StereoGain() = default;

void StereoGain::setSampleRate(uint32_t rate) {
    leftGainFilter_->setSampleRate(rate);
    rightGainFilter_->setSampleRate(rate);
    // Re-hands the stored gain, so a change of rate keeps the gain in force.
    reset();
}

void StereoGain::prepareBlocks(uint32_t rate, size_t length) {
    ownOutput_.prepare(2, rate, length);
    inFrameL_.prepare(1, rate, length);
    inFrameR_.prepare(1, rate, length);
    leftGainFilter_->prepareBlocks(rate, length);
    rightGainFilter_->prepareBlocks(rate, length);
}

bool StereoGain::reset() {
    leftGainFilter_->setParam("gain", &gain_, sizeof gain_);
    rightGainFilter_->setParam("gain", &gain_, sizeof gain_);
    return true;
}

size_t StereoGain::setParam(const std::string& key, const void* value, size_t size) {
    // Any other key is accepted and ignored: it reports the size argument although nothing is
    // stored.
    if (key != "gain") return size;
    float gain;
    // The gain filters refuse a value that is not finite; storing it would report a gain that is not in force.
    if (!detail::readValue(value, size, gain) || !std::isfinite(gain)) return 0;
    gain_ = gain;
    leftGainFilter_->setParam("gain", &gain_, sizeof gain_);
    rightGainFilter_->setParam("gain", &gain_, sizeof gain_);
    return sizeof gain_;
}

size_t StereoGain::getParam(const std::string& key, void* value) const {
    if (key != "gain" || value == nullptr) return 0;
    std::memcpy(value, &gain_, sizeof gain_);
    return sizeof gain_;
}

void StereoGain::prepare(const basic::Frame& in) {
    const size_t n = in.getBufferLength();
    const size_t rate = in.getSamplingRate();
    uint32_t rateR = samplingRate_, lengthR = inBufLen_;
    // The right frame is checked against copies of the stored rate and length taken before the
    // left call, so both frames are judged against the same earlier shape.
    basic::Frame& left = detail::workFrame(inFrameL_, samplingRate_, inBufLen_, rate, n);
    basic::Frame& right = detail::workFrame(inFrameR_, rateR, lengthR, rate, n);
    ownOutput_.next(2, rate, n);

    // Split the interleaved input; a block holding fewer samples than it claims leaves the rest silent.
    const auto& x = in.getRaw();
    auto& l = left.getRaw();
    auto& r = right.getRaw();
    // For example, a block claiming 256 frames with 500 raw samples copies 250 pairs and zeroes
    // samples 250 to 255 of both channels.
    const size_t whole = std::min(n, x.size() / 2);
    for (size_t i = 0; i < whole; ++i) {
        l[i] = x[2 * i];
        r[i] = x[2 * i + 1];
    }
    std::fill(l.begin() + static_cast<std::ptrdiff_t>(whole), l.end(), 0.0f);
    std::fill(r.begin() + static_cast<std::ptrdiff_t>(whole), r.end(), 0.0f);
}

void StereoGain::runGains(size_t length) {
    // The working frames can differ from one block to the next, so the constant outputs are
    // pointed at the current ones before each run.
    coL_->setOutputBuffer(inFrameL_.current());
    coR_->setOutputBuffer(inFrameR_.current());
    detail::ensureConnected(coL_, leftGainFilter_);
    detail::ensureConnected(coR_, rightGainFilter_);
    leftGainFilter_->process();
    rightGainFilter_->process();
    gl_ = detail::innerSamples(*leftGainFilter_, length, inFrameL_.current()->getRaw().data());
    gr_ = detail::innerSamples(*rightGainFilter_, length, inFrameR_.current()->getRaw().data());
}

std::shared_ptr<const basic::Frame> StereoGain::process_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    prepare(*in);
    const size_t n = in->getBufferLength();
    runGains(n);
    const float* l = inFrameL_.current()->getRaw().data();
    const float* r = inFrameR_.current()->getRaw().data();
    float* y = ownOutput_.current()->getRaw().data();
    // A later processed block is the gained samples alone.
    if (lastStatus_) {
        for (size_t i = 0; i < n; ++i) {
            y[2 * i] = gl_[i];
            y[2 * i + 1] = gr_[i];
        }
    } else {
        // The dry share falls as the weight rises, so the block starts near the input and ends on
        // the gained signal.
        detail::BlendWeight w(n);
        for (size_t i = 0; i < n; ++i) {
            const float wi = w.next();
            y[2 * i] = (1.0f - wi) * l[i] + wi * gl_[i];
            y[2 * i + 1] = (1.0f - wi) * r[i] + wi * gr_[i];
        }
    }
    lastStatus_ = true;
    outputBuffer_ = ownOutput_.current();
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> StereoGain::bypass_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    prepare(*in);
    const size_t n = in->getBufferLength();
    const float* l = inFrameL_.current()->getRaw().data();
    const float* r = inFrameR_.current()->getRaw().data();
    float* y = ownOutput_.current()->getRaw().data();
    // The filters run once more so that the fade back starts from the gained signal the last
    // processed block ended on.
    if (lastStatus_) {
        runGains(n);
        detail::BlendWeight w(n);
        for (size_t i = 0; i < n; ++i) {
            const float wi = w.next();
            y[2 * i] = wi * l[i] + (1.0f - wi) * gl_[i];
            y[2 * i + 1] = wi * r[i] + (1.0f - wi) * gr_[i];
        }
    } else {
        // The gain filters are not run here, so they hold the state the last run left them in.
        for (size_t i = 0; i < n; ++i) {
            y[2 * i] = l[i];
            y[2 * i + 1] = r[i];
        }
    }
    lastStatus_ = false;
    outputBuffer_ = ownOutput_.current();
    return outputBuffer_;
}

}  // namespace tolv::effects
