/*
 * Sets the listener's master gain on the stereo mix path each block, and bypasses the path at
 * unity gain so the frame passes unchanged.
 */
#include "Engine/renderer/listener_gain_effect.h"

#include "Engine/renderer/stage_util.h"
#include "utility/fft/utility.h"

namespace tavonuma {

void ListenerGainEffect::setBlockShape(uint32_t rate, size_t frameLen) {
    Base::setBlockShape(rate, frameLen);
    if (rate == 0 || frameLen == 0) return;
    takeMixPath(0).getElement()->prepareBlocks(rate, frameLen);
}

void ListenerGainEffect::process(const tolv::proc::FrameMap& frames, const void* pools) {
    // Without a listener, the last gain is kept (0 until a listener appears). The listener's dB
    // gain becomes linear, so 0 dB gives 1.
    if (const auto listener = findListener(pools)) gain_ = db2mag(listener->getListenerGain());
    if (!frames.empty()) {
        // The first key's path carries the mix. The gain parameter is written only when the path
        // leaves bypass.
        Path& path = getPath(frames.begin()->first);
        if (gain_ != 1.0f) {
            path.setBypassed(false);
            path.setParam("gain", &gain_, sizeof gain_);
        } else {
            path.setBypassed(true);
        }
    }
    Base::process(frames, pools);
}

}  // namespace tavonuma
