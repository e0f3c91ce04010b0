#pragma once
// For an effect that mostly computes its inner node's samples itself (straight into its output frame) and runs
// the inner path only now and then: a run leaves the inner path holding the block it ran on, and that block, a
// published frame of another owner, is let go again at the next block the effect computes itself, so that its
// owner can fill it again.
#include <memory>

#include "basic/frame.h"
#include "effects/effect_support.h"

namespace tolv::effects {

class InnerRunHold {
public:
    // The inner path has just run.
    void ran() { holding_ = true; }
    // Before a block the effect computes itself, ahead of preparing it: lets the inner path go of the block it
    // last ran on. A bypassed block that is not leaving the processed state does exactly that and nothing else.
    void release(detail::InnerPath& path, const std::shared_ptr<const basic::Frame>& in) {
        if (!holding_) return;
        path.bypassed(in, false);
        holding_ = false;
    }

private:
    bool holding_ = false;
};

}  // namespace tolv::effects
