#pragma once
// One linear gain on an interleaved stereo block, one gain filter per channel. The first processed block after
// construction or after a bypass cross-fades from the dry input to the processed signal; the first bypassed block
// fades back; later bypassed blocks are a copy of the input in the effect's own frame.
#include <cstdint>
#include <memory>
#include <string>

#include "basic/filter_node.h"
#include "effects/effect_support.h"
#include "filters/constant_output.h"

namespace tolv::effects {

class StereoGain : public basic::FilterNode {
public:
    explicit StereoGain(const std::string& name);
    ~StereoGain() override;

    void setSampleRate(uint32_t rate) override;
    // Makes the output frames, the working channels and the gain filters' frames for interleaved stereo blocks of
    // `length` sample-frames at `rate`, so that neither the first bypassed nor the first processed block allocates.
    void prepareBlocks(uint32_t rate, size_t length) override;
    // Hands the stored gain to both gain filters again. Returns true.
    bool reset() override;
    // "gain": 32-bit float, linear, for both channels; returns 4 (0, and nothing changes, for a value that is not
    // finite or shorter than 4 bytes). Any other key changes nothing and returns the size argument.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    // "gain": 4 bytes; any other key 0.
    size_t getParam(const std::string& key, void* value) const override;

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // Output and working frames for the input block; splits the input into the two working channels.
    void prepare(const basic::Frame& in);
    void runGains(size_t length);

    std::shared_ptr<basic::FilterNode> leftGainFilter_;
    std::shared_ptr<basic::FilterNode> rightGainFilter_;
    std::shared_ptr<filters::ConstantOutput> coL_;
    std::shared_ptr<filters::ConstantOutput> coR_;
    filters::OutputFrames inFrameL_;
    filters::OutputFrames inFrameR_;
    filters::OutputFrames ownOutput_;
    const float* gl_ = nullptr;  // the gain filters' samples of the current block
    const float* gr_ = nullptr;
    float gain_ = 0.0f;
    bool lastStatus_ = false;
    uint32_t samplingRate_ = detail::kInitialRate;
    uint32_t inBufLen_ = detail::kInitialLength;
};

}  // namespace tolv::effects
