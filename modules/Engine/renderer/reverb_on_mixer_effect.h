#pragma once
// Sums the reverb sends of its input set (mono frames of the frame length, by source id) into one frame under
// key 0 that holds the sum once per channel block (left block, then right block).
#include "Engine/renderer/mixing_stage.h"

namespace tavonuma {

class ReverbOnMixerEffect : public MixingStage {
public:
    using MixingStage::MixingStage;

    // `frames` is not read: the sends come from the input set. A send whose size is not one block of the output
    // frame is left out.
    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
};

}  // namespace tavonuma
