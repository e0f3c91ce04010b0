/*
 * Runs a comb filter whose feedback passes through a one-pole low-pass, on the delay line kept by
 * FeedbackLineNode. recurse_ walks that line from curIndex_ and writes the index and the low-pass
 * state back, so the next block goes on where this one stopped.
 */
#include "filters/lowpass_comb.h"

#include <cmath>

#include "filters/feedback_line.h"

namespace tolv::filters {

LowpassComb::LowpassComb(const std::string& name) : FeedbackLineNode(name, kInitialDelay, kInitialFeedback) {}

LowpassComb::~LowpassComb() = default;

bool LowpassComb::reset() {
    clearLine();
    dampGain_ = kInitialDamp;
    feedbackGain_ = kInitialFeedback;
    return true;
}

float* LowpassComb::floatParam_(const std::string& key) {
    return key == "dmpgain" ? &dampGain_ : FeedbackLineNode::floatParam_(key);
}

bool LowpassComb::recurse_(const float* x, float* y, size_t n) {
    const float d = dampGain_;
    const float f = feedbackGain_;
    const uint32_t size = delayInSamples_;
    uint32_t p = curIndex_;
    float t = tempValue_;
    double written = 0.0;  // stays finite while the loop does
    for (size_t i = 0; i < n; ++i) {
        const float v = buffer_[p];
        // One-pole step: with d 0.2, a delayed value v of 1 and t at 0, t becomes 0.8.
        t = line::flushTiny(v * (1.0f - d) + d * t);
        const float w = line::flushTiny(x[i] + t * f);
        buffer_[p] = w;
        written += std::fabs(w);
        y[i] = v;
        if (++p >= size) p = 0;
    }
    curIndex_ = p;
    tempValue_ = t;
    // A sum of |w| that overflows to infinity, or a NaN anywhere in the block, makes the block
    // report false.
    return std::isfinite(written) && std::isfinite(t);
}

}  // namespace tolv::filters
