#pragma once
// A source node that outputs the frame last handed to it, so that a filter can be run block by block on prepared
// frames of any channel count and rate.
#include <memory>
#include <string>

#include "basic/filter_node.h"
#include "basic/frame.h"

namespace tolv::test {

class FrameSource : public basic::FilterNode {
public:
    FrameSource() : FilterNode("source") {}
    void set(std::shared_ptr<basic::Frame> frame) { outputBuffer_ = std::move(frame); }
    size_t setParam(const std::string&, const void*, size_t) override { return 0; }
    size_t getParam(const std::string&, void*) const override { return 0; }
    bool reset() override { return true; }

protected:
    std::shared_ptr<const basic::Frame> process_() override { return outputBuffer_; }
};

}  // namespace tolv::test
