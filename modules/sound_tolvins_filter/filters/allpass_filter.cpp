/*
 * Filters each block through a circular delay line of delayInSamples_ entries: every output is the
 * stored value plus g times the input, and the entry is overwritten with input minus g times
 * output. reset() zeroes the line and restores the initial gain.
 */
#include "filters/allpass_filter.h"

#include <cmath>

#include "filters/feedback_line.h"

namespace tolv::filters {

Allpass::Allpass(const std::string& name) : FeedbackLineNode(name, kInitialDelay, kInitialFeedback) {}

Allpass::~Allpass() = default;

bool Allpass::reset() {
    clearLine();
    feedbackGain_ = kInitialFeedback;
    return true;
}

bool Allpass::recurse_(const float* x, float* y, size_t n) {
    const float g = feedbackGain_;
    const uint32_t size = delayInSamples_;
    uint32_t p = curIndex_;
    double written = 0.0;  // stays finite while the loop does
    for (size_t i = 0; i < n; ++i) {
        const float v = buffer_[p];
        const float out_i = v + g * x[i];
        const float w = line::flushTiny(x[i] - g * out_i);
        buffer_[p] = w;
        written += std::fabs(w);
        y[i] = out_i;
        if (++p >= size) p = 0;
    }
    curIndex_ = p;
    // The sum of magnitudes stays finite only if every value written was finite, so false reports
    // a line holding a non-finite value.
    return std::isfinite(written);
}

}  // namespace tolv::filters
