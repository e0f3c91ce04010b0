#pragma once
// A feedback comb filter with a one-pole low-pass (the damping) in its feedback path: it outputs the value
// delayed by M samples and feeds back its low-passed copy, scaled by the feedback gain.
#include <cstddef>
#include <cstdint>
#include <string>

#include "filters/feedback_line_node.h"

namespace tolv::filters {

class LowpassComb : public FeedbackLineNode {
public:
    static constexpr uint32_t kInitialDelay = 600;
    static constexpr float kInitialDamp = 0.2f;
    static constexpr float kInitialFeedback = 0.8f;

    explicit LowpassComb(const std::string& name);
    ~LowpassComb() override;

    // A zero line at position 0 and the initial gains; delay and low-pass state stay. Returns true.
    bool reset() override;

    // The low-pass coefficient in the feedback path; the "dmpgain" parameter.
    void setDampGain(float gain) { dampGain_ = gain; }
    float dampGain() const { return dampGain_; }

protected:
    float* floatParam_(const std::string& key) override;
    // Outputs the delayed value and writes the input plus the low-passed, scaled delayed value into the line.
    bool recurse_(const float* x, float* y, size_t n) override;
    void clearState_() override { tempValue_ = 0.0f; }

private:
    float dampGain_ = kInitialDamp;
    float tempValue_ = 0.0f;
};

}  // namespace tolv::filters
