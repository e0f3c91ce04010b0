#include "effects/sound_decay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/effect_support.h"
#include "filters/frame_reuse.h"
#include "filters/gain_filter.h"

namespace tolv::effects {

namespace {

float dbToLinear(float db) { return std::pow(10.0f, db * 0.05f); }

}  // namespace

SoundDecay::SoundDecay(const std::string& name)
    : FilterNode(name),
      sdGainFilter_(std::make_shared<filters::GainFilter>(name + "_gain")),
      co_(std::make_shared<filters::ConstantOutput>("constant", nullptr)),
      inFrame_(basic::Frame::create(1, detail::kInitialRate, detail::kInitialLength)),
      minVolume_(dbToLinear(INIT_MIN_DB)) {
    co_->connect(sdGainFilter_);
    reset();
}

SoundDecay::~SoundDecay() = default;

void SoundDecay::setSampleRate(uint32_t rate) {
    sdGainFilter_->setSampleRate(rate);
    reset();
}

bool SoundDecay::reset() {
    const float unity = 1.0f;
    sdGainFilter_->setParam("gain", &unity, sizeof unity);
    return true;
}

size_t SoundDecay::setParam(const std::string& key, const void* value, size_t size) {
    if (key == "mode") {
        detail::readValue(value, size, mode_);
    } else if (key == "dist") {
        detail::readValue(value, size, distance_);
    } else if (key == "min_dist") {
        detail::readValue(value, size, minDistance_);
    } else if (key == "max_dist") {
        detail::readValue(value, size, maxDistance_);
    } else if (key == "min_db" && detail::readValue(value, size, minDB_)) {
        minVolume_ = dbToLinear(minDB_);
    }
    return size;
}

size_t SoundDecay::getParam(const std::string& key, void* value) const {
    if (value == nullptr) return 0;
    const void* field = nullptr;
    if (key == "mode")
        field = &mode_;
    else if (key == "dist")
        field = &distance_;
    else if (key == "min_dist")
        field = &minDistance_;
    else if (key == "max_dist")
        field = &maxDistance_;
    else if (key == "min_db")
        field = &minDB_;
    if (field == nullptr) return 0;
    std::memcpy(value, field, 4);
    return 4;
}

float SoundDecay::calEstimatedGain() const {
    const float d = distance_;
    switch (mode_) {
        case DOTSOURCE:
        case LINESOURCE: {
            // The inverse laws stop rising at a tenth of a unit; their floor lies ten times above the floor of
            // the linear law.
            const double clamped = std::max(static_cast<double>(d), 0.0);
            double g = clamped > 0.1 ? 1.0 / clamped : 10.0;
            if (mode_ == LINESOURCE) g = std::sqrt(g);
            return static_cast<float>(std::max(g, static_cast<double>(10.0f * minVolume_)));
        }
        case LINEAR: {
            if (d < minDistance_) return 1.0f;
            if (d >= maxDistance_) return minVolume_;
            const float t = (d - minDistance_) * (1.0f / (maxDistance_ - minDistance_));
            return minVolume_ * t + (1.0f - t);
        }
        default:
            return 1.0f;
    }
}

void SoundDecay::prepare(const basic::Frame& in) {
    const size_t n = in.getBufferLength();
    detail::copyMono(in, detail::workFrame(inFrame_, samplingRate_, inBufLen_, in.getSamplingRate(), n));
    detail::ownFrame(ownOutput_, 1, in.getSamplingRate(), n);
}

const float* SoundDecay::runGain(size_t length) {
    co_->setOutputBuffer(inFrame_);
    detail::ensureConnected(co_, sdGainFilter_);
    sdGainFilter_->process();
    return detail::innerSamples(*sdGainFilter_, length, inFrame_->getRaw().data());
}

std::shared_ptr<const basic::Frame> SoundDecay::process_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    prepare(*in);
    const size_t n = in->getBufferLength();
    weight_ = calEstimatedGain();
    // A gain that is not finite (a distance that is not a number under the linear law) is refused by the gain
    // filter, which keeps the last one.
    sdGainFilter_->setParam("gain", &weight_, sizeof weight_);
    const float* g = runGain(n);
    const float* x = inFrame_->getRaw().data();
    float* y = ownOutput_->getRaw().data();
    if (!lastStatus_) {
        detail::BlendWeight w(n);
        for (size_t i = 0; i < n; ++i) {
            const float wi = w.next();
            y[i] = (1.0f - wi) * x[i] + wi * g[i];
        }
    } else {
        std::copy(g, g + n, y);
    }
    lastStatus_ = true;
    outputBuffer_ = ownOutput_;
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> SoundDecay::bypass_() {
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
    return outputBuffer_;
}

}  // namespace tolv::effects
