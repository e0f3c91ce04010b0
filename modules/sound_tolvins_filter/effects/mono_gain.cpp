#include "effects/mono_gain.h"

#include <cmath>
#include <cstring>

#include "basic/simd_util.h"
#include "effects/effect_support.h"
#include "filters/frame_reuse.h"
#include "filters/gain_filter.h"

namespace tolv::effects {

MonoGain::MonoGain(const std::string& name)
    : FilterNode(name), path_(std::make_shared<filters::GainFilter>(name + "_gain")) {
    reset();
}

MonoGain::~MonoGain() = default;

void MonoGain::setSampleRate(uint32_t rate) {
    path_.inner().setSampleRate(rate);
    reset();
}

bool MonoGain::reset() {
    path_.inner().setParam("gain", &gain_, sizeof gain_);
    return true;
}

size_t MonoGain::setParam(const std::string& key, const void* value, size_t size) {
    if (!detail::keyIs(key, "gain")) return size;
    float gain;
    // The effect ramps by its own arithmetic with this value: one that is not finite would reach the output.
    if (!detail::readValue(value, size, gain) || !std::isfinite(gain)) return 0;
    gain_ = gain;
    static_cast<filters::GainFilter&>(path_.inner()).setGain(gain_);
    return sizeof gain_;
}

size_t MonoGain::getParam(const std::string& key, void* value) const {
    if (key != "gain" || value == nullptr) return 0;
    std::memcpy(value, &gain_, sizeof gain_);
    return sizeof gain_;
}

std::shared_ptr<const basic::Frame> MonoGain::process_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    const bool asTheFilterGives = lastStatus_ || gain_ == 0.0f;
    if (asTheFilterGives) innerHold_.release(path_, in);
    const size_t n = path_.prepare(in);
    const float* x = path_.dry();
    float* y = path_.out();

    if (asTheFilterGives) {
        // The gain filter's samples as they are: the filter writes them straight into the output frame.
        static_cast<filters::GainFilter&>(path_.inner()).runInto(x, y, n);
        outputBuffer_ = path_.output();
        return outputBuffer_;
    }
    // The output is the effect's own ramp: the gain filter only takes the state its own block would leave, so
    // that the blocks after it go on from the new gain.
    static_cast<filters::GainFilter&>(path_.inner()).skipBlock();
    innerHold_.ran();
    // Entering the processed state: the dry input ramps from the gain in force before to the new one.
    if (n == 1) {
        y[0] = x[0] * gain_;
    } else if (n > 1) {
        const float step = (gain_ - lastGain_) / static_cast<float>(n - 1);
        if (const float* g = rampGains_ != nullptr ? rampGains_->of(lastGain_, step, n) : nullptr) {
            basic::multiplyWithSimd(y, x, g, n);
        } else {
            float s = 0.0f;
            y[0] = x[0] * lastGain_;
            for (size_t i = 1; i < n; ++i) {
                s += step;
                y[i] = x[i] * (lastGain_ + s);
            }
        }
    }
    lastStatus_ = true;
    lastGain_ = gain_;
    outputBuffer_ = path_.output();
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> MonoGain::bypass_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    outputBuffer_ = path_.bypassed(in, lastStatus_);
    lastStatus_ = false;
    gain_ = 1.0f;
    lastGain_ = 1.0f;
    return outputBuffer_;
}

}  // namespace tolv::effects
