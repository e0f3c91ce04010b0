#pragma once
// The frame of a node's first input, looked at without taking a reference of its own: the input node keeps its
// frame for the whole of the consumer's run, and a reference count moved for every block and node is an atomic
// operation on a counter beside each frame once a host runs a second thread.
#include <memory>

#include "basic/filter_node.h"
#include "basic/frame.h"

namespace tolv::filters {

// Null when there is no input or it has produced nothing yet.
inline const basic::Frame* firstInputFramePtr(const basic::FilterNode::InputTable& inputs) {
    if (inputs.empty() || !inputs.begin()->second) return nullptr;
    return inputs.begin()->second->outputFrame().get();
}

// The same frame as the input node holds it, for a caller that hands it on; only where firstInputFramePtr found
// one.
inline const std::shared_ptr<basic::Frame>& firstInputHeld(const basic::FilterNode::InputTable& inputs) {
    return inputs.begin()->second->outputFrame();
}

}  // namespace tolv::filters
