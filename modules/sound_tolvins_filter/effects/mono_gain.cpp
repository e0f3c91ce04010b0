#include "effects/mono_gain.h"

#include <cmath>
#include <cstring>

#include "effects/effect_support.h"
#include "filters/frame_reuse.h"
#include "filters/gain_filter.h"

namespace tolv::effects {

MonoGain::MonoGain(const std::string& name)
    : FilterNode(name),
      gainFilter_(std::make_shared<filters::GainFilter>(name + "_gain")),
      co_(std::make_shared<filters::ConstantOutput>("constant", nullptr)),
      inFrame_(basic::Frame::create(1, detail::kInitialRate, detail::kInitialLength)) {
    co_->connect(gainFilter_);
    reset();
}

MonoGain::~MonoGain() = default;

void MonoGain::setSampleRate(uint32_t rate) {
    gainFilter_->setSampleRate(rate);
    reset();
}

bool MonoGain::reset() {
    gainFilter_->setParam("gain", &gain_, sizeof gain_);
    return true;
}

size_t MonoGain::setParam(const std::string& key, const void* value, size_t size) {
    if (key != "gain") return size;
    float gain;
    // The effect ramps by its own arithmetic with this value: one that is not finite would reach the output.
    if (!detail::readValue(value, size, gain) || !std::isfinite(gain)) return 0;
    gain_ = gain;
    gainFilter_->setParam("gain", &gain_, sizeof gain_);
    return sizeof gain_;
}

size_t MonoGain::getParam(const std::string& key, void* value) const {
    if (key != "gain" || value == nullptr) return 0;
    std::memcpy(value, &gain_, sizeof gain_);
    return sizeof gain_;
}

void MonoGain::prepare(const basic::Frame& in) {
    const size_t n = in.getBufferLength();
    basic::Frame& work = detail::workFrame(inFrame_, samplingRate_, inBufLen_, in.getSamplingRate(), n);
    detail::copyMono(in, work);
    detail::ownFrame(ownOutput_, 1, in.getSamplingRate(), n);
}

const float* MonoGain::runGain(size_t length) {
    co_->setOutputBuffer(inFrame_);
    detail::ensureConnected(co_, gainFilter_);
    gainFilter_->process();
    return detail::innerSamples(*gainFilter_, length, inFrame_->getRaw().data());
}

std::shared_ptr<const basic::Frame> MonoGain::process_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    prepare(*in);
    const size_t n = in->getBufferLength();
    const float* g = runGain(n);
    const float* x = inFrame_->getRaw().data();
    float* y = ownOutput_->getRaw().data();

    if (lastStatus_ || gain_ == 0.0f) {
        std::copy(g, g + n, y);
    } else {
        // Entering the processed state: the dry input ramps from the gain in force before to the new one.
        if (n == 1) {
            y[0] = x[0] * gain_;
        } else if (n > 1) {
            const float step = (gain_ - lastGain_) / static_cast<float>(n - 1);
            float s = 0.0f;
            y[0] = x[0] * lastGain_;
            for (size_t i = 1; i < n; ++i) {
                s += step;
                y[i] = x[i] * (lastGain_ + s);
            }
        }
        lastStatus_ = true;
        lastGain_ = gain_;
    }
    outputBuffer_ = ownOutput_;
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> MonoGain::bypass_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    if (lastStatus_) {
        prepare(*in);
        const size_t n = in->getBufferLength();
        const float* g = runGain(n);
        const float* x = inFrame_->getRaw().data();
        float* y = ownOutput_->getRaw().data();
        detail::BlendWeight w(n);
        for (size_t i = 0; i < n; ++i) {
            const float wi = w.next();
            y[i] = wi * x[i] + (1.0f - wi) * g[i];
        }
        outputBuffer_ = ownOutput_;
    } else {
        // Nothing of the effect is heard: the input frame itself goes on, and no working copy is needed.
        outputBuffer_ = std::const_pointer_cast<basic::Frame>(in);
    }
    lastStatus_ = false;
    gain_ = 1.0f;
    lastGain_ = 1.0f;
    return outputBuffer_;
}

}  // namespace tolv::effects
