#include "effects/reverb_classic.h"

#include <cmath>
#include <cstring>

#include "filters/allpass_filter.h"
#include "filters/gain_filter.h"
#include "filters/lowpass_comb.h"
#include "filters/mixer.h"
#include "utility/rvb/reverb_param_presets.h"

namespace tolv::effects {

namespace {

void setFloat(basic::FilterNode& node, const char* key, float value) { node.setParam(key, &value, 4); }
void setUnsigned(basic::FilterNode& node, const char* key, uint32_t value) { node.setParam(key, &value, 4); }

}  // namespace

ReverbClassic::ReverbClassic(const std::string& name) : SignalPath(name) {
    for (size_t i = 0; i < APF_CNT; ++i)
        apfs_[i] = std::make_shared<filters::Allpass>(name + "_apf_" + std::to_string(i));
    for (size_t j = 0; j < LPCBF_CNT; ++j)
        lpcbfs_[j] = std::make_shared<filters::LowpassComb>(name + "_lpcb_" + std::to_string(j));
    gainFilter_ = std::make_shared<filters::GainFilter>(name + "_gain");
    mixer_ = std::make_shared<filters::Mixer>(name + "_mixer");

    for (auto& comb : lpcbfs_) {
        comb->connect(mixer_);
        addFilter(comb);
    }
    mixer_->connect(apfs_[0]);
    addFilter(mixer_);
    addFilter(apfs_[0]);
    for (size_t i = 0; i + 1 < APF_CNT; ++i) {
        apfs_[i]->connect(apfs_[i + 1]);
        addFilter(apfs_[i + 1]);
    }
    apfs_[APF_CNT - 1]->connect(gainFilter_);
    addLast(gainFilter_);
}

ReverbClassic::~ReverbClassic() = default;

size_t ReverbClassic::setParam(const std::string& key, const void* value, size_t size) {
    if (value == nullptr) return 0;
    if (key == "lategain") {
        float gain;
        std::memcpy(&gain, value, sizeof(gain));
        if (!std::isfinite(gain)) return 0;
        setLateRvbGain(gain);
    } else if (key == "preset") {
        int32_t preset;
        std::memcpy(&preset, value, sizeof(preset));
        if (!setPreset(preset)) return 0;
    } else if (key == "fbgain") {
        float gain;
        std::memcpy(&gain, value, sizeof(gain));
        if (!std::isfinite(gain)) return 0;
        setFeedbackGain(gain);
    }
    return size;
}

bool ReverbClassic::reset() {
    for (size_t j = 0; j < LPCBF_CNT; ++j) {
        setUnsigned(*lpcbfs_[j], "delay", LPCF_DEFAULT_DELAY[j]);
        setFloat(*lpcbfs_[j], "fbgain", filters::LowpassComb::kInitialFeedback);
        setFloat(*lpcbfs_[j], "dmpgain", filters::LowpassComb::kInitialDamp);
    }
    for (size_t i = 0; i < APF_CNT; ++i) {
        setUnsigned(*apfs_[i], "delay", APF_DEFAULT_DELAY[i]);
        setFloat(*apfs_[i], "fbgain", filters::Allpass::kInitialFeedback);
    }
    setFloat(*gainFilter_, "gain", DEFAULT_GAIN);
    return true;
}

void ReverbClassic::setSampleRate(uint32_t rate) {
    gainFilter_->setSampleRate(rate);
    mixer_->setSampleRate(rate);
    SignalPath::setSampleRate(rate);
    for (auto& comb : lpcbfs_) comb->setSampleRate(rate);
    for (auto& ap : apfs_) ap->setSampleRate(rate);
}

void ReverbClassic::buildOrder() {
    Container::buildOrder();
    if (order_.empty() || inputNodes_.empty()) return;
    const auto& input = inputNodes_.begin()->second;
    for (auto& comb : lpcbfs_) comb->addInput(input);
}

bool ReverbClassic::setPreset(int preset) {
    using namespace util::rvb;
    // Checked before anything changes: an unknown preset leaves the reverb as it is.
    const auto row = presets.find(static_cast<ReverbPreset>(preset));
    if (preset != USER_DEFINE && row == presets.end()) return false;

    reset();
    if (preset == USER_DEFINE) {
        for (auto& comb : lpcbfs_) setFloat(*comb, "fbgain", fbGain_);
        return true;
    }
    const ReverbParamItem& p = row->second;
    for (auto& comb : lpcbfs_) {
        setFloat(*comb, "fbgain", p.lpfeedback);
        setFloat(*comb, "dmpgain", p.damp1);
    }
    for (auto& ap : apfs_) setFloat(*ap, "fbgain", p.apGain);
    // The preset's level is scaled twice by the default gain; callers that set "lategain" afterwards override it.
    lateRvbGain_ = p.LateGain * DEFAULT_GAIN * DEFAULT_GAIN;
    setFloat(*gainFilter_, "gain", lateRvbGain_);
    return true;
}

void ReverbClassic::setFeedbackGain(float gain) { fbGain_ = gain; }

void ReverbClassic::setLateRvbGain(float gain) {
    lateRvbGain_ = gain * DEFAULT_GAIN;
    setFloat(*gainFilter_, "gain", lateRvbGain_);
}

void ReverbClassic::setInnerBypass(bool bypassed) {
    for (auto& comb : lpcbfs_) comb->setBypassed(bypassed);
    for (auto& ap : apfs_) ap->setBypassed(bypassed);
    gainFilter_->setBypassed(bypassed);
    mixer_->setBypassed(bypassed);
}

std::shared_ptr<const basic::Frame> ReverbClassic::process_() {
    setInnerBypass(false);
    return SignalPath::process_();
}

std::shared_ptr<const basic::Frame> ReverbClassic::bypass_() {
    // The inner graph still runs: the combs and allpasses keep feeding their lines with the input.
    setInnerBypass(true);
    return SignalPath::process_();
}

}  // namespace tolv::effects
