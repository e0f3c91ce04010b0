#pragma once
// Sums the per-source ambisonic frames into one frame under key 0. A source whose spatializer was switched is
// added faded over that block (out when switched off, in when switched on); a source with its spatializer off, or
// without a position, adds nothing. Frames whose size differs from the sum's are left out.
#include <map>
#include <memory>
#include <vector>

#include "Engine/engine_util.h"
#include "filters/frame_reuse.h"
#include "filters/mixer.h"
#include "proc/audio_effect.h"

namespace tavonuma {

class MixerEffectRvbOff : public tolv::proc::AudioEffect<tolv::filters::Mixer, 10> {
public:
    using Base = tolv::proc::AudioEffect<tolv::filters::Mixer, 10>;

    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
    const tolv::proc::FrameMap& getOutput() const override { return outputMap_; }
    // Forgets the source's remembered switches along with its path.
    void release(int id) override;
    // Its paths are never run (the sum is the stage's whole output), so a new source needs none.
    void reserve(int /*id*/) override {}

private:
    tolv::proc::FrameMap outputMap_;
    // The published sums: a new block never writes into one still held downstream.
    tolv::filters::OutputFrames frames_;
    std::map<int, bool> lastSpatializerEnable_;
    std::map<int, bool> lastSpaRvbEnable_;
    // The fade weights of a switched source, one per sample; sized when the block length changes.
    std::vector<float> rampWeights_;
};

}  // namespace tavonuma
