#pragma once
// Output-frame handling shared by the elementary filters: an element refills one output frame of its own block
// after block, and makes a new one only when it has none, when its output is the input frame itself (as a
// pass-through bypass leaves it), or when the input's shape changed. So the audio path allocates only when a
// frame length or channel count changes.
#include <array>
#include <cstddef>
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

// For a stage or element that publishes a frame of its own every block and must never write into one that is
// still held after it was handed on (a consumer keeping the last block's map, a path holding its last input).
// Returns a frame of `channels` x `length` at `rate` held by nobody but `slots`: a slot held by itself alone and
// of that shape is refilled in place; a new frame is made only when the shape changed or every slot is still
// held elsewhere (that slot's old frame then stays with its holders, unchanged). With two slots a consumer may
// keep the previous block's frame until its own next block and steady blocks still allocate nothing. The
// samples of a reused frame are the old ones: the caller writes every sample.
template <size_t K>
std::shared_ptr<basic::Frame> unsharedFrame(std::array<std::shared_ptr<basic::Frame>, K>& slots, size_t channels,
                                            size_t rate, size_t length) {
    static_assert(K > 0, "at least one slot");
    std::shared_ptr<basic::Frame>* spare = nullptr;
    for (auto& slot : slots) {
        if (slot && slot.use_count() > 1) continue;
        if (slot && slot->getChannelCount() == channels && slot->getSamplingRate() == rate &&
            slot->getBufferLength() == length && slot->getRaw().size() == channels * length) {
            return slot;
        }
        if (spare == nullptr) spare = &slot;
    }
    if (spare == nullptr) spare = &slots[0];
    *spare = basic::Frame::create(channels, rate, length);
    return *spare;
}

// The frame of a node's first input, or null when there is no input or it has produced nothing yet.
inline std::shared_ptr<const basic::Frame> firstInputFrame(const basic::FilterNode::InputTable& inputs) {
    if (inputs.empty() || !inputs.begin()->second) return nullptr;
    return inputs.begin()->second->outputBuffer();
}

}  // namespace tolv::filters
