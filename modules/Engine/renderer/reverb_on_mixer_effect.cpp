#include "Engine/renderer/reverb_on_mixer_effect.h"

namespace tavonuma {

void ReverbOnMixerEffect::process(const tolv::proc::FrameMap& /*frames*/, const void* /*pools*/) {
    auto& out = beginBlock().getRaw();
    for (const auto& renderer : input_) {
        for (const auto& [id, frame] : renderer->getOutput()) {
            if (!frame || frame->getRaw().size() != bufferLength_) continue;
            const float* send = frame->getRaw().data();
            for (size_t c = 0; c < channelCount_; ++c) {
                float* block = out.data() + c * bufferLength_;
                for (size_t i = 0; i < bufferLength_; ++i) block[i] += send[i];
            }
        }
    }
    publish();
}

}  // namespace tavonuma
