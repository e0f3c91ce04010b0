#pragma once
// Sums the per-source ambisonic frames into one frame under key 0. A source whose spatializer was switched is
// added faded over that block (out when switched off, in when switched on); a source with its spatializer off, or
// without a position, adds nothing. Frames whose size differs from the sum's are left out.
#include <memory>
#include <vector>

#include "Engine/engine_util.h"
#include "Engine/renderer/block_ramp.h"
#include "Engine/renderer/encoded_sum.h"
#include "basic/id_map.h"
#include "filters/frame_reuse.h"
#include "filters/mixer.h"
#include "proc/audio_effect.h"

namespace tavonuma {

class MixerEffectRvbOff : public tolv::proc::AudioEffect<tolv::filters::Mixer, 10> {
public:
    using Base = tolv::proc::AudioEffect<tolv::filters::Mixer, 10>;

    // The fades' weights are made for blocks of `frameLen` samples here, so that no block sizes them.
    // The published map's one entry is made here too.
    explicit MixerEffectRvbOff(size_t frameLen = 0) {
        blockRamp(true, frameLen, rampWeights_);
        outputMap_.reserve(1);
    }

    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
    const tolv::proc::FrameMap& getOutput() const override { return outputMap_; }
    // Forgets the source's remembered switches along with its path.
    void release(int id) override;
    // Its paths are never run (the sum is the stage's whole output), so a new source needs none; its switches
    // are remembered as off, as its first block would, so that the block allocates no node, and the frames of a
    // sum made here are made in the encoder stage's shape.
    void reserve(int id) override;
    void restock(int /*id*/) override {}

    // Takes the sum the encoder stage made when it is the very sum this stage would make (see EncodedSum).
    void takeSumsFrom(std::shared_ptr<EncodedSum> sum) { encoded_ = std::move(sum); }
    // Whether the last block published the encoder stage's sum rather than one made here.
    bool tookEncodedSum() const { return tookEncoded_; }

private:
    // Makes the sum of `additions_` into a new frame of its own and publishes it.
    void sumHere(size_t channels, size_t rate, size_t length);

    tolv::proc::FrameMap outputMap_;
    // The published sums: a new block never writes into one still held downstream.
    tolv::filters::OutputFrames frames_;
    tolv::basic::IdMap<bool> lastSpatializerEnable_;
    tolv::basic::IdMap<bool> lastSpaRvbEnable_;
    // The fade weights of a switched source, one per sample; sized when the block length changes.
    std::vector<float> rampWeights_;
    // This block's additions, in order.
    std::vector<SumAddition> additions_;
    std::shared_ptr<EncodedSum> encoded_;
    bool tookEncoded_ = false;
};

}  // namespace tavonuma
