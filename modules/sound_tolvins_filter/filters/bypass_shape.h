#pragma once
// The shape of the frame a bypassed filter last passed on. A filter passing blocks on prepares its frames for
// that shape; a later bypassed block over a frame of the same shape prepares nothing new, which lets an owner
// tell that running the bypassed filter again would change none of its state.
#include <cstddef>

#include "basic/frame.h"

namespace tolv::filters {

class BypassShape {
public:
    void remember(const basic::Frame& frame) {
        channels_ = frame.getChannelCount();
        rate_ = frame.getSamplingRate();
        length_ = frame.getBufferLength();
        rawSize_ = frame.getRaw().size();
        known_ = true;
    }
    void forget() { known_ = false; }
    // Whether the last frame remembered had `frame`'s shape.
    bool same(const basic::Frame& frame) const {
        return known_ && channels_ == frame.getChannelCount() && rate_ == frame.getSamplingRate() &&
               length_ == frame.getBufferLength() && rawSize_ == frame.getRaw().size();
    }

private:
    size_t channels_ = 0;
    size_t rate_ = 0;
    size_t length_ = 0;
    size_t rawSize_ = 0;
    bool known_ = false;
};

}  // namespace tolv::filters
