#pragma once
// The source node of a graph: outputs whatever frame its owner hands it, shared and uncopied.
#include <memory>
#include <string>

#include "basic/filter_node.h"

namespace tolv::filters {

class ConstantOutput : public basic::FilterNode {
public:
    // `frame` is the first frame to output and may be null. The node starts bypassed; both ways give the same frame.
    ConstantOutput(const std::string& name, std::shared_ptr<const basic::Frame> frame);
    ~ConstantOutput() override = default;

    basic::JsonValue toJson() const override { return {}; }

    // The node's output becomes `frame` itself.
    void setOutputBuffer(const std::shared_ptr<const basic::Frame>& frame);
    // The same for an owner's own frame, taken as it is held: no converted pointer, so no reference count moves
    // beyond the one the node keeps.
    void setOutputBuffer(const std::shared_ptr<basic::Frame>& frame);

    // Knows no keys.
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    size_t getParam(const std::string& key, void* value) const override;
    // Replaces the held frame by a frame of ones of the same shape. The held frame usually belongs to another
    // element (it is a published frame), so it is never written to.
    bool reset() override;
    // The node has no rate of its own.
    void setSampleRate(uint32_t rate) override;

protected:
    std::shared_ptr<const basic::Frame> bypass_() override { return outputBuffer_; }
    std::shared_ptr<const basic::Frame> process_() override { return outputBuffer_; }
};

}  // namespace tolv::filters
