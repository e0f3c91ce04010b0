#pragma once
// Output-frame handling shared by everything that publishes frames of its own: elementary filters, effects and
// the engine's stages. A published frame is never written again while anybody else holds it, yet steady blocks
// allocate nothing: an owner keeps two frames that take turns as its output.
#include <array>
#include <cstddef>
#include <memory>

#include "basic/filter_node.h"
#include "basic/frame.h"

namespace tolv::filters {

// Two frames of an owner's own that take turns as its published output. next() hands out a frame held by nobody
// but these slots, so a frame that went to a consumer is never refilled while the consumer still holds it. As long
// as the consumers let go of a frame within a block, the two alternate and nothing is allocated; a frame of
// another shape, or both frames still held elsewhere, cost one new zero-filled frame (the held one stays with its
// holders, unchanged). The samples of a frame taken again are the old ones: the caller writes every sample.
class OutputFrames {
public:
    OutputFrames() = default;
    // A copied owner starts with frames of its own: sharing them would let two owners write the same frame.
    OutputFrames(const OutputFrames&) {}
    OutputFrames& operator=(const OutputFrames&) { return *this; }

    // A frame of `channels` x `length` at `rate` whose buffer holds `rawSize` floats; it becomes current().
    const std::shared_ptr<basic::Frame>& next(size_t channels, size_t rate, size_t length, size_t rawSize) {
        const size_t other = 1 - current_;
        // The slot not handed out last comes first: a consumer most often still holds the frame of the last block.
        for (size_t slot : {other, current_}) {
            if (fits(slots_[slot], channels, rate, length, rawSize)) {
                current_ = slot;
                return slots_[slot];
            }
        }
        auto& made = slots_[other];
        made = basic::Frame::create(channels, rate, length);
        if (made->getRaw().size() != rawSize) made->getRaw().resize(rawSize);
        current_ = other;
        return made;
    }
    const std::shared_ptr<basic::Frame>& next(size_t channels, size_t rate, size_t length) {
        return next(channels, rate, length, channels * length);
    }
    // A frame of `in`'s shape.
    const std::shared_ptr<basic::Frame>& next(const basic::Frame& in) {
        return next(in.getChannelCount(), in.getSamplingRate(), in.getBufferLength(), in.getRaw().size());
    }

    // Makes both frames in `in`'s shape ahead of need, each where it is missing or of another shape and held by
    // nobody else, so that an owner that passes its input on for a while (a bypass) and then starts publishing
    // allocates nothing at that moment.
    void prepare(const basic::Frame& in) {
        const size_t rawSize = in.getRaw().size();
        for (auto& slot : slots_) {
            if (slot && (slot.use_count() > 1 || hasShape(*slot, in.getChannelCount(), in.getSamplingRate(),
                                                           in.getBufferLength(), rawSize)))
                continue;
            slot = basic::Frame::create(in.getChannelCount(), in.getSamplingRate(), in.getBufferLength());
            if (slot->getRaw().size() != rawSize) slot->getRaw().resize(rawSize);
        }
    }

    // Makes both frames in the shape `channels` x `length` at `rate` ahead of the first blocks, each where it is
    // missing or of another shape. A frame of another shape still held elsewhere stays with its holders,
    // unchanged; only this owner's turns take the new one.
    void prepare(size_t channels, size_t rate, size_t length) {
        for (auto& slot : slots_) {
            if (slot && hasShape(*slot, channels, rate, length, channels * length)) continue;
            slot = basic::Frame::create(channels, rate, length);
        }
    }

    // The frame next() handed out last, or null before the first.
    const std::shared_ptr<basic::Frame>& current() const { return slots_[current_]; }

private:
    static bool hasShape(const basic::Frame& frame, size_t channels, size_t rate, size_t length, size_t rawSize) {
        return frame.getChannelCount() == channels && frame.getSamplingRate() == rate &&
               frame.getBufferLength() == length && frame.getRaw().size() == rawSize;
    }
    static bool fits(const std::shared_ptr<basic::Frame>& frame, size_t channels, size_t rate, size_t length,
                     size_t rawSize) {
        return frame && frame.use_count() == 1 && hasShape(*frame, channels, rate, length, rawSize);
    }

    std::array<std::shared_ptr<basic::Frame>, 2> slots_;
    size_t current_ = 0;
};

// The frame of a node's first input, or null when there is no input or it has produced nothing yet.
inline std::shared_ptr<const basic::Frame> firstInputFrame(const basic::FilterNode::InputTable& inputs) {
    if (inputs.empty() || !inputs.begin()->second) return nullptr;
    return inputs.begin()->second->outputBuffer();
}

}  // namespace tolv::filters
