#include "effects/directivity_eq.h"

#include <algorithm>
#include <cstring>

#include "effects/effect_support.h"
#include "filters/biquad_filter.h"
#include "filters/frame_reuse.h"

namespace tolv::effects {

DirectivityEq::DirectivityEq(const std::string& name)
    : FilterNode(name),
      lpf_(std::make_shared<filters::BiQuadFilter>(name + "_lpf")),
      co_(std::make_shared<filters::ConstantOutput>("constant", nullptr)),
      inFrame_(basic::Frame::create(1, detail::kInitialRate, detail::kInitialLength)) {
    co_->connect(lpf_);
    reset();
}

DirectivityEq::~DirectivityEq() = default;

void DirectivityEq::setSampleRate(uint32_t rate) {
    lpf_->setSampleRate(rate);
    reset();
}

bool DirectivityEq::reset() { return true; }

void DirectivityEq::setBiquadLPF(float gain, float freq, float q) {
    const filters::BiQuadFilter::Param design{gain, freq, q};
    lpf_->setParam("low_pass", &design, 3);
}

size_t DirectivityEq::setParam(const std::string& key, const void* value, size_t size) {
    if (key == "lpf_freq" && detail::readValue(value, size, dirLpfFreq_)) {
        setBiquadLPF(dirLpfGain_, dirLpfFreq_, dirLpfQ_);
    }
    return size;
}

size_t DirectivityEq::getParam(const std::string& key, void* value) const {
    if (key != "lpf_freq" || value == nullptr) return 0;
    std::memcpy(value, &dirLpfFreq_, sizeof dirLpfFreq_);
    return sizeof dirLpfFreq_;
}

void DirectivityEq::prepare(const basic::Frame& in) {
    const size_t n = in.getBufferLength();
    detail::copyMono(in, detail::workFrame(inFrame_, samplingRate_, inBufLen_, in.getSamplingRate(), n));
    detail::ownFrame(ownOutput_, 1, in.getSamplingRate(), n);
}

const float* DirectivityEq::runLowPass(size_t length) {
    co_->setOutputBuffer(inFrame_);
    detail::ensureConnected(co_, lpf_);
    lpf_->process();
    return detail::innerSamples(*lpf_, length, inFrame_->getRaw().data());
}

std::shared_ptr<const basic::Frame> DirectivityEq::process_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    prepare(*in);
    const size_t n = in->getBufferLength();
    const float* f = runLowPass(n);
    const float* x = inFrame_->getRaw().data();
    float* y = ownOutput_->getRaw().data();
    if (!lastStatus_) {
        detail::BlendWeight w(n);
        for (size_t i = 0; i < n; ++i) {
            const float wi = w.next();
            y[i] = (1.0f - wi) * x[i] + wi * f[i];
        }
    } else {
        std::copy(f, f + n, y);
    }
    lastStatus_ = true;
    outputBuffer_ = ownOutput_;
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> DirectivityEq::bypass_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    if (lastStatus_) {
        prepare(*in);
        const size_t n = in->getBufferLength();
        const float* f = runLowPass(n);
        const float* x = inFrame_->getRaw().data();
        float* y = ownOutput_->getRaw().data();
        detail::BlendWeight w(n);
        for (size_t i = 0; i < n; ++i) {
            const float wi = w.next();
            y[i] = wi * x[i] + (1.0f - wi) * f[i];
        }
        outputBuffer_ = ownOutput_;
    } else {
        // Nothing of the effect is heard: the input frame itself goes on, and no working copy is needed.
        outputBuffer_ = std::const_pointer_cast<basic::Frame>(in);
    }
    lastStatus_ = false;
    return outputBuffer_;
}

}  // namespace tolv::effects
