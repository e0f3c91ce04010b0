#include "Engine/renderer/reverb_on_mixer_effect.h"

#include "basic/simd_util.h"

namespace tavonuma {

void ReverbOnMixerEffect::process(const tolv::proc::FrameMap& /*frames*/, const void* /*pools*/) {
    auto& out = beginBlock().getRaw();
    for (const auto& renderer : input_) {
        for (const auto& [id, frame] : renderer->getOutput()) {
            if (!frame || frame->getRaw().size() != bufferLength_) continue;
            const float* send = frame->getRaw().data();
            for (size_t c = 0; c < channelCount_; ++c)
                tolv::basic::mixWithSimd(out.data() + c * bufferLength_, send, bufferLength_);
        }
    }
    publish();
}

}  // namespace tavonuma
