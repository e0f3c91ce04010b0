#pragma once
// A Schroeder allpass section: transfer (g + z^-M) / (1 + g z^-M) for gain g and delay M.
#include <cstddef>
#include <cstdint>
#include <string>

#include "filters/feedback_line_node.h"

namespace tolv::filters {

class Allpass : public FeedbackLineNode {
public:
    static constexpr uint32_t kInitialDelay = 600;
    static constexpr float kInitialFeedback = 0.7f;

    explicit Allpass(const std::string& name);
    ~Allpass() override;

    // A zero line at position 0 and the initial gain; the delay stays. Returns true.
    bool reset() override;

protected:
    bool recurse_(const float* x, float* y, size_t n) override;
};

}  // namespace tolv::filters
