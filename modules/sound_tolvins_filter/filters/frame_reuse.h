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

// One of two frames of an owner's own that take turns as its published output. A frame is refilled only while
// nobody but the owner holds it (its slot, and `current` when `current` is the owner's pointer to the frame it
// published last), so a frame handed on is never written again; as long as the consumers let go of a frame within a
// block, the two frames alternate and nothing is allocated. When both are still held, or have another shape, the
// one that is not `current` is replaced by a new zero-filled frame of `rawSize` floats.
inline std::shared_ptr<basic::Frame> takeUnsharedFrame(std::shared_ptr<basic::Frame> (&frames)[2],
                                                       const std::shared_ptr<basic::Frame>& current,
                                                       size_t channels, size_t rate, size_t length,
                                                       size_t rawSize) {
    for (auto& frame : frames) {
        if (!frame) continue;
        const long holders = 1 + (frame == current ? 1 : 0);
        if (frame.use_count() == holders && frame->getChannelCount() == channels &&
            frame->getSamplingRate() == rate && frame->getBufferLength() == length &&
            frame->getRaw().size() == rawSize) {
            return frame;
        }
    }
    auto& slot = frames[0] && frames[0] == current ? frames[1] : frames[0];
    slot = basic::Frame::create(channels, rate, length);
    slot->getRaw().resize(rawSize);
    return slot;
}

inline std::shared_ptr<basic::Frame> takeUnsharedFrame(std::shared_ptr<basic::Frame> (&frames)[2],
                                                       const std::shared_ptr<basic::Frame>& current,
                                                       size_t channels, size_t rate, size_t length) {
    return takeUnsharedFrame(frames, current, channels, rate, length, channels * length);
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
