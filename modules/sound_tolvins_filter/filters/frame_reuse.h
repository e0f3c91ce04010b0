#pragma once
// Output-frame handling shared by the elementary filters: an element refills one output frame of its own block
// after block, and makes a new one only when it has none, when its output is the input frame itself (as a
// pass-through bypass leaves it), or when the input's shape changed. So the audio path allocates only when a
// frame length or channel count changes.
#include <memory>

#include "basic/filter_node.h"
#include "basic/frame.h"

namespace tolv::filters {

inline basic::Frame& reuseOutputFrame(std::shared_ptr<basic::Frame>& out, const basic::Frame& in) {
    if (!out || out.get() == &in || out->getChannelCount() != in.getChannelCount() ||
        out->getBufferLength() != in.getBufferLength() || out->getRaw().size() != in.getRaw().size()) {
        out = basic::Frame::create(in.getChannelCount(), in.getSamplingRate(), in.getBufferLength());
        out->getRaw().resize(in.getRaw().size());
    }
    return *out;
}

// For elements whose bypass passes the input frame itself on: the element's own frame is kept apart from its
// output, so that processing after a bypass never writes into a frame that another element published.
inline basic::Frame& ownOutputFrame(std::shared_ptr<basic::Frame>& output, std::shared_ptr<basic::Frame>& own,
                                    const basic::Frame& in) {
    reuseOutputFrame(own, in);
    output = own;
    return *own;
}

// The frame of a node's first input, or null when there is no input or it has produced nothing yet.
inline std::shared_ptr<const basic::Frame> firstInputFrame(const basic::FilterNode::InputTable& inputs) {
    if (inputs.empty() || !inputs.begin()->second) return nullptr;
    return inputs.begin()->second->outputBuffer();
}

}  // namespace tolv::filters
