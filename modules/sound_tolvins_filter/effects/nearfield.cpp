#include "effects/nearfield.h"

#include <algorithm>
#include <cstring>

#include "effects/effect_support.h"
#include "filters/biquad_filter.h"
#include "filters/drc.h"
#include "filters/first_input.h"
#include "filters/frame_reuse.h"
#include "filters/gain_filter.h"

namespace tolv::effects {

Nearfield::Nearfield(const std::string& name)
    : FilterNode(name),
      lsf_(std::make_shared<filters::BiQuadFilter>(name + "_lsf")),
      leftGainFilter_(std::make_shared<filters::GainFilter>(name + "_left")),
      rightGainFilter_(std::make_shared<filters::GainFilter>(name + "_right")),
      leftDrcFilter_(std::make_shared<filters::Drc>(name + "_left")),
      rightDrcFilter_(std::make_shared<filters::Drc>(name + "_right")),
      co_(std::make_shared<filters::ConstantOutput>("constant", nullptr)) {
    inFrame_.next(1, detail::kInitialRate, detail::kInitialLength);
    co_->connect(lsf_);
    lsf_->connect(leftGainFilter_);
    lsf_->connect(rightGainFilter_);
    leftGainFilter_->connect(leftDrcFilter_);
    rightGainFilter_->connect(rightDrcFilter_);
    reset();
}

Nearfield::~Nearfield() = default;

filters::BiQuadFilter& Nearfield::lowShelf() { return static_cast<filters::BiQuadFilter&>(*lsf_); }

void Nearfield::setSampleRate(uint32_t rate) {
    lsf_->setSampleRate(rate);
    leftGainFilter_->setSampleRate(rate);
    rightGainFilter_->setSampleRate(rate);
    reset();
}

bool Nearfield::reset() {
    lsf_->setParam("low_shelving", lsfBiquadParam_.data(), 3);
    leftGainFilter_->setParam("gain", &leftGain_, sizeof leftGain_);
    rightGainFilter_->setParam("gain", &rightGain_, sizeof rightGain_);
    return true;
}

size_t Nearfield::setParam(const std::string& key, const void* value, size_t size) {
    const bool left = detail::keyIs(key, "left_gain");
    if (!left && !detail::keyIs(key, "right_gain")) return size;
    float gain;
    if (!detail::readValue(value, size, gain)) return 0;
    float& stored = left ? leftGain_ : rightGain_;
    if (gain != stored) {
        // The gain filter refuses a value that is not finite; the stored gain then stays the one in force.
        auto& filter = left ? leftGainFilter_ : rightGainFilter_;
        if (filter->setParam("gain", &gain, sizeof gain) != 0) stored = gain;
    }
    return sizeof(float);
}

size_t Nearfield::getParam(const std::string& key, void* value) const {
    if (value == nullptr) return 0;
    if (key == "left_gain") {
        std::memcpy(value, &leftGain_, sizeof leftGain_);
        return sizeof leftGain_;
    }
    if (key == "right_gain") {
        std::memcpy(value, &rightGain_, sizeof rightGain_);
        return sizeof rightGain_;
    }
    return 0;
}

void Nearfield::prepareBlocks(uint32_t rate, size_t length) {
    inFrame_.prepare(1, rate, length);
    ownOutput_.prepare(2, rate, length);
    if (earBuffer_.size() < length) earBuffer_.resize(length);
    for (const auto* node : {&lsf_, &leftGainFilter_, &rightGainFilter_, &leftDrcFilter_, &rightDrcFilter_})
        (*node)->prepareBlocks(rate, length);
}

basic::Frame& Nearfield::prepare(const basic::Frame& in) {
    // Made with the frames, so that the block after a resumption allocates nothing either.
    if (earBuffer_.size() < in.getBufferLength()) earBuffer_.resize(in.getBufferLength());
    return *ownOutput_.next(2, in.getSamplingRate(), in.getBufferLength());
}

namespace {

// Whether a node's last output is a mono frame of exactly n samples.
bool monoOf(const basic::Filter& node, size_t n) {
    const auto& out = node.outputFrame();
    return out && out->getChannelCount() == 1 && out->getBufferLength() == n && out->getRaw().size() == n;
}

}  // namespace

bool Nearfield::runEarsInto(size_t n, float* y) {
    // The limiters would make new frames for a shelf block of another shape: only blocks like their last ones.
    if (!monoOf(*lsf_, n) || !monoOf(*leftDrcFilter_, n) || !monoOf(*rightDrcFilter_, n)) return false;
    const float* shelf = lsf_->outputFrame()->getRaw().data();
    float* ear = earBuffer_.data();
    static_cast<filters::GainFilter&>(*leftGainFilter_).runInto(shelf, ear, n);
    static_cast<filters::Drc&>(*leftDrcFilter_).procBuffer(ear, y, n);
    static_cast<filters::GainFilter&>(*rightGainFilter_).runInto(shelf, ear, n);
    static_cast<filters::Drc&>(*rightDrcFilter_).procBuffer(ear, y + n, n);
    return true;
}

void Nearfield::runGraph(const std::shared_ptr<basic::Frame>& in, float* direct) {
    const size_t n = in->getBufferLength();
    if (in->getChannelCount() == 1 && in->getRaw().size() == n) {
        // Exactly what the working copy would hold: the shelf reads the published input where it is (and finds
        // it to be the very frame its block ran ahead on).
        co_->setOutputBuffer(in);
    } else {
        detail::workFrame(inFrame_, samplingRate_, inBufLen_, in->getSamplingRate(), n);
        detail::copyMono(*in, *inFrame_.current());
        co_->setOutputBuffer(inFrame_.current());
    }
    detail::ensureConnected(co_, lsf_);
    lsf_->process();
    if (direct != nullptr && runEarsInto(n, direct)) {
        left_ = direct;
        right_ = direct + n;
        return;
    }
    detail::ensureConnected(lsf_, leftGainFilter_);
    detail::ensureConnected(lsf_, rightGainFilter_);
    detail::ensureConnected(leftGainFilter_, leftDrcFilter_);
    detail::ensureConnected(rightGainFilter_, rightDrcFilter_);
    leftGainFilter_->process();
    rightGainFilter_->process();
    leftDrcFilter_->process();
    rightDrcFilter_->process();
    // Should a limiter produce nothing, its ear reads the right half of the output, silenced for it.
    float* silent = ownOutput_.current()->getRaw().data() + n;
    left_ = detail::innerSamples(*leftDrcFilter_, n, silent);
    right_ = detail::innerSamples(*rightDrcFilter_, n, silent);
    if (left_ == silent || right_ == silent) std::fill(silent, silent + n, 0.0f);
}

std::shared_ptr<const basic::Frame> Nearfield::process_() {
    const basic::Frame* in = filters::firstInputFramePtr(inputNodes_);
    if (!in) return outputBuffer_;
    float* y = prepare(*in).getRaw().data();
    // Later processed blocks are the limiters' samples as they are: the ears may be written straight into the
    // output.
    runGraph(filters::firstInputHeld(inputNodes_), lastStatus_ ? y : nullptr);
    const size_t n = in->getBufferLength();
    if (lastStatus_) {
        if (left_ != y) std::copy(left_, left_ + n, y);
        if (right_ != y + n) std::copy(right_, right_ + n, y + n);
    } else {
        detail::BlendWeight w(n);
        for (size_t i = 0; i < n; ++i) {
            const float wi = w.next();
            y[i] = wi * left_[i];
            y[n + i] = wi * right_[i];
        }
    }
    lastStatus_ = true;
    silent_ = false;
    outputBuffer_ = ownOutput_.current();
    return outputBuffer_;
}

void Nearfield::settleBypassed(uint32_t rate, size_t length) {
    // Only a new element: a block that processed would have its fade out still to come.
    if (lastStatus_ || rate == 0 || length == 0) return;
    auto& out = *ownOutput_.next(2, rate, length);
    std::fill(out.getRaw().begin(), out.getRaw().end(), 0.0f);
    silent_ = true;
    outputBuffer_ = ownOutput_.current();
}

bool Nearfield::publishesSilence(const basic::Frame& in) const {
    const auto& out = ownOutput_.current();
    return silent_ && out && outputBuffer_ == out && out->getChannelCount() == 2 &&
           out->getSamplingRate() == in.getSamplingRate() && out->getBufferLength() == in.getBufferLength() &&
           out->getRaw().size() == 2 * in.getBufferLength();
}

std::shared_ptr<const basic::Frame> Nearfield::bypass_() {
    const basic::Frame* in = filters::firstInputFramePtr(inputNodes_);
    if (!in) return outputBuffer_;
    // The silent frame published last is published again: it was never written after it was handed on, so it
    // still holds the silence of a block of this shape.
    if (!lastStatus_ && publishesSilence(*in)) return outputBuffer_;
    float* y = prepare(*in).getRaw().data();
    silent_ = !lastStatus_;
    if (silent_) {
        std::fill(y, y + 2 * in->getBufferLength(), 0.0f);
        // The input is not kept from its owner while the near field stays silent.
        co_->setOutputBuffer(inFrame_.current());
        // Processing resumes without allocating: both working and both output frames are made now.
        inFrame_.prepare(*inFrame_.current());
        ownOutput_.prepare(*ownOutput_.current());
    }
    if (lastStatus_) {
        runGraph(filters::firstInputHeld(inputNodes_), nullptr);
        const size_t n = in->getBufferLength();
        detail::BlendWeight w(n);
        for (size_t i = 0; i < n; ++i) {
            const float wi = w.next();
            y[i] = (1.0f - wi) * left_[i];
            y[n + i] = (1.0f - wi) * right_[i];
        }
    }
    lastStatus_ = false;
    outputBuffer_ = ownOutput_.current();
    return outputBuffer_;
}

}  // namespace tolv::effects
