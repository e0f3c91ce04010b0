#pragma once
// The near-field contribution of a mono source to the two ears: a fixed low-shelf boost, then one gain and one
// limiter per ear. The output is a 2-channel frame in planar layout, all left samples, then all right samples.
// A bypassed near field contributes silence: the first processed block after a bypass fades in from 0, the first
// bypassed block fades out to 0, and later bypassed blocks are silent without running the inner graph (the
// silent frame of the first of them is published again while the block shape stays).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "effects/effect_support.h"
#include "filters/biquad_filter.h"
#include "filters/constant_output.h"

namespace tolv::effects {

class Nearfield : public basic::FilterNode {
public:
    void prepareBlocks(uint32_t rate, size_t length) override;
    explicit Nearfield(const std::string& name);
    ~Nearfield() override;

    // Passes the rate to the low shelf and the gain filters, then designs the shelf anew for it.
    void setSampleRate(uint32_t rate) override;
    // Designs the low shelf and hands both ear gains to their filters again. Returns true.
    bool reset() override;
    // "left_gain", "right_gain": 32-bit float, linear; an unchanged value is not handed on; both return 4 (0, and
    // nothing changes, for a value shorter than 4 bytes). Any other key changes nothing and returns the size
    // argument.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    // "left_gain", "right_gain": 4 bytes; any other key 0.
    size_t getParam(const std::string& key, void* value) const override;

    // The low shelf in front of both ears, for running the filters of several sources side by side.
    filters::BiQuadFilter& lowShelf();
    // Publishes the silence of the first bypassed block now: that block publishes it again, as a later bypassed
    // block does. A processed block reads none of it.
    void settleBypassed(uint32_t rate, size_t length) override;

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // The output frame for the input block (its samples are the caller's to write), and room for an ear.
    basic::Frame& prepare(const basic::Frame& in);
    // Runs the inner graph over the input block (a mono block of exactly its length as it is, any other through
    // the working copy); the ear signals are left in left_ and right_. With `direct`, the ears are written there
    // (left block, then right block) where the nodes after the shelf can run without their frames.
    void runGraph(const std::shared_ptr<basic::Frame>& in, float* direct);
    // After the shelf: each ear's gain and limiter over the shelf's block of n samples straight into y (left)
    // and y + n (right), the same samples and node states as running them; false, and nothing run, where a
    // node's frames would change shape.
    bool runEarsInto(size_t n, float* y);
    // Whether the frame published last is a silent one of the shape of a block like `in`.
    bool publishesSilence(const basic::Frame& in) const;

    std::shared_ptr<basic::FilterNode> lsf_;
    std::shared_ptr<basic::FilterNode> leftGainFilter_;
    std::shared_ptr<basic::FilterNode> rightGainFilter_;
    std::shared_ptr<basic::FilterNode> leftDrcFilter_;
    std::shared_ptr<basic::FilterNode> rightDrcFilter_;
    std::shared_ptr<filters::ConstantOutput> co_;
    filters::OutputFrames inFrame_;
    filters::OutputFrames ownOutput_;
    // One ear between its gain and its limiter, for blocks written straight into the output.
    std::vector<float> earBuffer_;
    const float* left_ = nullptr;  // the limiters' samples of the current block
    const float* right_ = nullptr;
    float leftGain_ = 0.0f;
    float rightGain_ = 0.0f;
    bool lastStatus_ = false;
    // The frame published last is the silence of a bypassed block.
    bool silent_ = false;
    uint32_t samplingRate_ = detail::kInitialRate;
    uint32_t inBufLen_ = detail::kInitialLength;
    std::array<float, 3> lsfBiquadParam_{9.0f, 1000.0f, 0.7f};
};

}  // namespace tolv::effects
