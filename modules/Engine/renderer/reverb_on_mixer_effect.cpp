#include "Engine/renderer/reverb_on_mixer_effect.h"

#include <algorithm>
#include <cstddef>

#include "Engine/renderer/pending_adds.h"

namespace tavonuma {

void ReverbOnMixerEffect::process(const tolv::proc::FrameMap& /*frames*/, const void* /*pools*/) {
    auto& out = beginBlock().getRaw();
    if (channelCount_ > 0 && bufferLength_ > 0) {
        // Every channel block starts at zero and takes every send alike, so all of them hold the same sum, bit for
        // bit: it is made once, in the first block, and copied to the others.
        {
            PendingAdds first(out.data(), bufferLength_);
            for (const auto& renderer : input_) {
                for (const auto& [id, frame] : renderer->getOutput()) {
                    if (!frame || frame->getRaw().size() != bufferLength_) continue;
                    first.add(frame->getRaw().data());
                }
            }
        }
        for (size_t c = 1; c < channelCount_; ++c)
            std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(bufferLength_),
                      out.begin() + static_cast<std::ptrdiff_t>(c * bufferLength_));
    }
    publish();
}

}  // namespace tavonuma
