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
      path_(std::make_shared<filters::GainFilter>(name + "_gain")),
      minVolume_(dbToLinear(INIT_MIN_DB)) {
    reset();
}

SoundDecay::~SoundDecay() = default;

void SoundDecay::setSampleRate(uint32_t rate) {
    path_.inner().setSampleRate(rate);
    reset();
}

bool SoundDecay::reset() {
    const float unity = 1.0f;
    path_.inner().setParam("gain", &unity, sizeof unity);
    return true;
}

size_t SoundDecay::setParam(const std::string& key, const void* value, size_t size) {
    if (detail::keyIs(key, "mode")) {
        detail::readValue(value, size, mode_);
    } else if (detail::keyIs(key, "dist")) {
        detail::readValue(value, size, distance_);
    } else if (detail::keyIs(key, "min_dist")) {
        detail::readValue(value, size, minDistance_);
    } else if (detail::keyIs(key, "max_dist")) {
        detail::readValue(value, size, maxDistance_);
    } else if (detail::keyIs(key, "min_db")) {
        float db;
        // Set again every block: the floor is converted only when the value changes.
        if (detail::readValue(value, size, db)) {
            minDB_ = db;
            if (std::memcmp(&db, &minVolumeDb_, sizeof db) != 0) {
                minVolumeDb_ = db;
                minVolume_ = dbToLinear(db);
            }
        }
    }
    return size;
}

size_t SoundDecay::getParam(const std::string& key, void* value) const {
    if (value == nullptr) return 0;
    const void* field = nullptr;
    if (detail::keyIs(key, "mode"))
        field = &mode_;
    else if (detail::keyIs(key, "dist"))
        field = &distance_;
    else if (detail::keyIs(key, "min_dist"))
        field = &minDistance_;
    else if (detail::keyIs(key, "max_dist"))
        field = &maxDistance_;
    else if (detail::keyIs(key, "min_db"))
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

std::shared_ptr<const basic::Frame> SoundDecay::process_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    if (lastStatus_) innerHold_.release(path_, in);
    const size_t n = path_.prepare(in);
    weight_ = calEstimatedGain();
    // A gain that is not finite (a distance that is not a number under the linear law) is refused by the gain
    // filter, which keeps the last one.
    auto& gain = static_cast<filters::GainFilter&>(path_.inner());
    gain.setGain(weight_);
    if (lastStatus_) {
        // A later processed block is the gain filter's samples as they are: the filter writes them straight into
        // the output frame.
        gain.runInto(path_.dry(), path_.out(), n);
        outputBuffer_ = path_.output();
    } else {
        const float* g = path_.run(n);
        innerHold_.ran();
        outputBuffer_ = path_.processed(g, n, true);
    }
    lastStatus_ = true;
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> SoundDecay::bypass_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    outputBuffer_ = path_.bypassed(in, lastStatus_);
    lastStatus_ = false;
    return outputBuffer_;
}

}  // namespace tolv::effects
