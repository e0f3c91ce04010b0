#pragma once
// A Schroeder allpass section: transfer (g + z^-M) / (1 + g z^-M) for gain g and delay M.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"

namespace tolv::filters {

class Allpass : public basic::FilterNode {
public:
    static constexpr uint32_t kInitialDelay = 600;
    static constexpr float kInitialFeedback = 0.7f;

    explicit Allpass(const std::string& name);
    ~Allpass() override;

    // A new rate rescales the delay (the first rate is only stored); the position stays inside the line.
    void setSampleRate(uint32_t rate) override;
    // A zero line at position 0 and the initial gain; the delay stays. Returns true.
    bool reset() override;
    // "delay" (32-bit integer read as unsigned, at least 1), "fbgain" (float). Returns the size argument for
    // every key.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    size_t getParam(const std::string& key, void* value) const override;

    void setDelayInSamples(uint32_t delay);
    void setFeedbackGain(float gain) { feedbackGain_ = gain; }

    uint32_t delayInSamples() const { return delayInSamples_; }
    uint32_t curIndex() const { return curIndex_; }
    float feedbackGain() const { return feedbackGain_; }
    const std::vector<float>& line() const { return buffer_; }

protected:
    // Feeds the input into the line and passes the input frame on.
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    uint32_t delayInSamples_ = kInitialDelay;
    uint32_t curIndex_ = 0;
    float feedbackGain_ = kInitialFeedback;
    std::vector<float> buffer_;
    // The frame this element fills; its output is the input frame itself after a bypass.
    std::shared_ptr<basic::Frame> ownFrame_;
};

}  // namespace tolv::filters
