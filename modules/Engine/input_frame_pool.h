#pragma once
// The input frames of one source. A frame handed to the chain is published and never written again, so each block
// needs a frame that nobody holds any more: a frame that only this pool still refers to is rewritten in place, and
// a new one is made only while every kept frame is still held somewhere (the first blocks, or a stage keeping
// frames longer). In steady blocks the source's frames take turns and nothing is allocated.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "basic/frame.h"

namespace tavonuma {

class InputFramePool {
public:
    // A mono frame of `length` samples at `rate` that no one else holds, zero-filled when new; its samples are
    // the caller's to overwrite.
    std::shared_ptr<tolv::basic::Frame> take(uint32_t rate, uint32_t length) {
        for (auto& frame : frames_) {
            if (frame && frame.use_count() == 1 && frame->getChannelCount() == 1 &&
                frame->getSamplingRate() == rate && frame->getBufferLength() == length &&
                frame->getRaw().size() == length) {
                return frame;
            }
        }
        // All kept frames are still held: a new one takes an empty place, or the place of the oldest made, which
        // its holders keep alive for as long as they need it. The pool never grows beyond its places.
        auto& place = frames_[next_];
        next_ = (next_ + 1) % frames_.size();
        place = tolv::basic::Frame::create(1, rate, length);
        return place;
    }

    // Makes the two frames that take turns in steady blocks (mono, `length` samples at `rate`) ahead of the first
    // block, so that a new source's first blocks allocate nothing.
    void prime(uint32_t rate, uint32_t length) {
        for (size_t i = 0; i < 2; ++i) {
            if (!frames_[i]) frames_[i] = tolv::basic::Frame::create(1, rate, length);
        }
        next_ = 2 % frames_.size();
    }

private:
    // The chain holds a source's frame until the next block replaces it, so two frames take turns; the other
    // places serve stages or maps that hold a frame a little longer.
    std::array<std::shared_ptr<tolv::basic::Frame>, 4> frames_;
    size_t next_ = 0;
};

}  // namespace tavonuma
