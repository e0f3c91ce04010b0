#pragma once
// Weights its input with a linear ramp across one block: 0 to 1 (fade in) or 1 to 0 (fade out). The frame is
// taken as channel blocks one after another, the layout in which branch stages pass stereo. The ramp repeats every
// block until the direction is set again; the owner decides how long the fader stays in its chain.
#include <memory>
#include <string>

#include "basic/filter_node.h"
#include "filters/frame_reuse.h"

namespace tolv::filters {

class Fader : public basic::FilterNode {
public:
    void prepareBlocks(uint32_t rate, size_t length) override { ownFrames_.prepare(1, rate, length); }
    explicit Fader(const std::string& name) : FilterNode(name) {}
    ~Fader() override = default;

    // The input added last is the one faded (also when the table refuses it for its name).
    bool addInput(const std::shared_ptr<basic::FilterNode>& node) override;
    // "in_out": 32-bit signed integer, non-zero fades out, zero fades in; returns the size argument.
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    // Knows no keys to read.
    size_t getParam(const std::string& key, void* value) const override;
    // Nothing to reset: false.
    bool reset() override;
    // The ramp does not depend on the rate.
    void setSampleRate(uint32_t rate) override;

protected:
    // The faded input's frame itself is passed on.
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    std::shared_ptr<basic::FilterNode> current_;
    // The frame this fader fills; its output is the input frame itself while bypassed.
    OutputFrames ownFrames_;
    float original_ = 0.0f;
    float target_ = 0.0f;
};

}  // namespace tolv::filters
