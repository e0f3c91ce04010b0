#include "effects/reverb_classic.h"

#include <algorithm>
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

void ReverbClassic::prepareBlocks(uint32_t rate, size_t length) {
    // The order a first run would build, when the reverb is already wired to its input: the run then finds it
    // built (it is rebuilt only when it misses a node) and the combs reading that input.
    if (!inputNodes_.empty()) buildOrder();
    for (auto& comb : lpcbfs_) comb->prepareBlocks(rate, length);
    mixer_->prepareBlocks(rate, length);
    for (auto& allpass : apfs_) allpass->prepareBlocks(rate, length);
    gainFilter_->prepareBlocks(rate, length);
}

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
    } else if (key == "clear") {
        clearHistory();
    }
    return size;
}

void ReverbClassic::clearHistory() {
    for (auto& comb : lpcbfs_) static_cast<filters::FeedbackLineNode&>(*comb).clearHistory();
    for (auto& apf : apfs_) static_cast<filters::FeedbackLineNode&>(*apf).clearHistory();
}

uint32_t ReverbClassic::delayAtRate(uint32_t tunedDelay, uint32_t rate) {
    if (rate == 0 || rate == TUNED_RATE) return tunedDelay;
    const double scaled = std::round(static_cast<double>(tunedDelay) * rate / TUNED_RATE);
    return scaled < 1.0 ? 1u : static_cast<uint32_t>(std::min(scaled, 4294967295.0));
}

float ReverbClassic::feedbackAtRate(float feedback, uint32_t tunedDelay, uint32_t delay, uint32_t rate) {
    if (rate == 0 || rate == TUNED_RATE || feedback == 0.0f) return feedback;
    // Passes per second change with the delay's length in seconds: g^(seconds per pass / tuned seconds per pass).
    const double exponent = (static_cast<double>(delay) / rate) / (static_cast<double>(tunedDelay) / TUNED_RATE);
    const double magnitude = std::pow(std::fabs(static_cast<double>(feedback)), exponent);
    return static_cast<float>(std::copysign(magnitude, static_cast<double>(feedback)));
}

float ReverbClassic::dampAtRate(float damp, uint32_t rate) {
    if (rate == 0 || rate == TUNED_RATE || !(damp > 0.0f && damp < 1.0f)) return damp;
    // The pole d = exp(-2 pi fc / fs): the same fc at another fs is d^(tuned / fs).
    return static_cast<float>(std::pow(static_cast<double>(damp), static_cast<double>(TUNED_RATE) / rate));
}

void ReverbClassic::applyDelays() {
    for (size_t j = 0; j < LPCBF_CNT; ++j)
        setUnsigned(*lpcbfs_[j], "delay", delayAtRate(LPCF_DEFAULT_DELAY[j], sampleRate_));
    for (size_t i = 0; i < APF_CNT; ++i)
        setUnsigned(*apfs_[i], "delay", delayAtRate(APF_DEFAULT_DELAY[i], sampleRate_));
}

void ReverbClassic::applyCombTuning(float feedback, float damp) {
    combFeedback_ = feedback;
    combDamp_ = damp;
    const float dampAtRate_ = dampAtRate(damp, sampleRate_);
    for (size_t j = 0; j < LPCBF_CNT; ++j) {
        const uint32_t delay = delayAtRate(LPCF_DEFAULT_DELAY[j], sampleRate_);
        setFloat(*lpcbfs_[j], "fbgain", feedbackAtRate(feedback, LPCF_DEFAULT_DELAY[j], delay, sampleRate_));
        setFloat(*lpcbfs_[j], "dmpgain", dampAtRate_);
    }
}

bool ReverbClassic::reset() {
    applyDelays();
    applyCombTuning(filters::LowpassComb::kInitialFeedback, filters::LowpassComb::kInitialDamp);
    for (auto& ap : apfs_) setFloat(*ap, "fbgain", filters::Allpass::kInitialFeedback);
    setFloat(*gainFilter_, "gain", DEFAULT_GAIN);
    return true;
}

void ReverbClassic::setSampleRate(uint32_t rate) {
    gainFilter_->setSampleRate(rate);
    mixer_->setSampleRate(rate);
    SignalPath::setSampleRate(rate);
    for (auto& comb : lpcbfs_) comb->setSampleRate(rate);
    for (auto& ap : apfs_) ap->setSampleRate(rate);
    // The inner nodes rescale what they hold; the tuning is taken from the tuned values instead, so that it does
    // not drift with every change of rate.
    applyDelays();
    applyCombTuning(combFeedback_, combDamp_);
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
        applyCombTuning(fbGain_, combDamp_);
        return true;
    }
    const ReverbParamItem& p = row->second;
    applyCombTuning(p.lpfeedback, p.damp1);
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
