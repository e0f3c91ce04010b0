#pragma once
// What the comb and allpass nodes share around their recursions: a delay line of a whole number of samples with
// its position, the feedback gain, the "delay" and "fbgain" parameters, rescaling the delay with the sampling rate,
// a bypass that keeps feeding the line, and the frame handling of a processed block. A derived node supplies only
// its recursion over one block (and any further gains it has).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "filters/frame_reuse.h"

namespace tolv::filters {

class FeedbackLineNode : public basic::FilterNode {
public:
    ~FeedbackLineNode() override;

    // A new rate rescales the delay (the first rate is only stored); the position stays inside the line.
    void setSampleRate(uint32_t rate) override;
    // "delay" (32-bit integer read as unsigned, at least 1), "fbgain" (float) and the derived node's own float
    // gains. Returns the size argument for every key.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    size_t getParam(const std::string& key, void* value) const override;
    // Makes the frames of the processed blocks: a node that passes blocks on for a while (a bypass) makes them
    // otherwise while it does, in its first such block.
    void prepareBlocks(uint32_t rate, size_t length) override { ownFrames_.prepare(1, rate, length); }

    void setDelayInSamples(uint32_t delay);
    // Silence: a zero line and no other state of the recursion; the delay and the gains stay.
    void clearHistory() {
        clearLine();
        clearState_();
    }
    void setFeedbackGain(float gain) { feedbackGain_ = gain; }

    uint32_t delayInSamples() const { return delayInSamples_; }
    uint32_t curIndex() const { return curIndex_; }
    float feedbackGain() const { return feedbackGain_; }
    const std::vector<float>& line() const { return buffer_; }

protected:
    FeedbackLineNode(const std::string& name, uint32_t delay, float feedbackGain);

    // A zero line at position 0; the delay stays.
    void clearLine();
    // The float gain a key names, or null for a key that names none. The base knows "fbgain".
    virtual float* floatParam_(const std::string& key);
    // Runs the recursion over n samples from x into y, moving the line position on. Returns false when the
    // loop's state is no longer finite; the line is then cleared and clearState_() called.
    virtual bool recurse_(const float* x, float* y, size_t n) = 0;
    // Clears whatever state the recursion keeps besides the line.
    virtual void clearState_() {}

    // Feeds the input into the line and passes the input frame on.
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

    uint32_t delayInSamples_;
    uint32_t curIndex_ = 0;
    float feedbackGain_;
    std::vector<float> buffer_;

private:
    // The frame this element fills; its output is the input frame itself after a bypass.
    OutputFrames ownFrames_;
};

}  // namespace tolv::filters
