#include "filters/constant_output.h"

#include <algorithm>

namespace tolv::filters {

ConstantOutput::ConstantOutput(const std::string& name, std::shared_ptr<const basic::Frame> frame)
    : FilterNode(name) {
    outputBuffer_ = std::const_pointer_cast<basic::Frame>(std::move(frame));
    isBypassed_ = true;
}

void ConstantOutput::setOutputBuffer(const std::shared_ptr<const basic::Frame>& frame) {
    // Mostly the frame it holds already (an owner handing over the same working frame, a stage the same output
    // frame of its input stage, block after block): then no reference count needs to move.
    if (outputBuffer_ == frame) return;
    outputBuffer_ = std::const_pointer_cast<basic::Frame>(frame);
}

void ConstantOutput::setOutputBuffer(const std::shared_ptr<basic::Frame>& frame) {
    if (outputBuffer_ == frame) return;
    outputBuffer_ = frame;
}

size_t ConstantOutput::setParam(const std::string& /*key*/, const void* /*value*/, size_t /*length*/) { return 0; }

size_t ConstantOutput::getParam(const std::string& /*key*/, void* /*value*/) const { return 0; }

bool ConstantOutput::reset() {
    if (!outputBuffer_) return true;
    auto ones = basic::Frame::create(outputBuffer_->getChannelCount(), outputBuffer_->getSamplingRate(),
                                     outputBuffer_->getBufferLength());
    std::fill(ones->getRaw().begin(), ones->getRaw().end(), 1.0f);
    outputBuffer_ = std::move(ones);
    return true;
}

void ConstantOutput::setSampleRate(uint32_t /*rate*/) {}

}  // namespace tolv::filters
