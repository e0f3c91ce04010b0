#pragma once
// The plain stereo mix of the sources that are not spatialized: every source whose spatializer is off, or whose
// position was never set, is added unprocessed into one mono sum sent to both ears (one 2-channel frame under key
// 0, the left block followed by the right block). A source whose spatializer is switched on fades out of the sum
// over one block, one switched off fades in over one block.
#include <array>
#include <memory>
#include <vector>

#include "basic/frame.h"
#include "basic/id_map.h"
#include "filters/frame_reuse.h"
#include "proc/audio_renderer.h"

namespace tavonuma {

class SpatializerOffEffectRvbOff : public tolv::proc::AudioRenderer {
public:
    explicit SpatializerOffEffectRvbOff(bool isReverbOnPath) : isReverbOnPath_(isReverbOnPath) {}

    // `frames`: the delayed mono frame of each source; `pools`: the engine's pools array. Publishes nothing when
    // either is missing, when no source pool exists, or when no source was mixed this block. A frame whose length
    // differs from the mix (set by the first block mixed) is left out.
    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
    const tolv::proc::FrameMap& getOutput() const override { return outMap_; }
    // Forgets the spatializer flag last seen for `id`.
    void release(int id) override { lastSpatializerEnable_.erase(id); }
    // Remembers the new source's flag as off, as its first block would, so that the block allocates no node, and
    // makes the mix's frames for the engine's blocks, so that the first source mixed here allocates none either.
    void reserve(int id) override;

    bool isReverbOnPath() const { return isReverbOnPath_; }
    // Source ids whose spatializer flag the stage remembers.
    size_t rememberedCount() const { return lastSpatializerEnable_.size(); }

private:
    // Makes the mix frame, `length` samples at `rate`, and the fades' weights for that length: the mix keeps its
    // length for good.
    void makeMix(size_t rate, size_t length);

    bool isReverbOnPath_;
    tolv::proc::FrameMap outMap_;
    std::shared_ptr<tolv::basic::Frame> monoMixerResult_;
    // The published stereo frames: a new block never writes into one still held downstream.
    tolv::filters::OutputFrames outStereo_;
    tolv::basic::IdMap<bool> lastSpatializerEnable_;
    // The weights of a source fading into and out of the mix, one per sample of the mix.
    std::vector<float> fadeIn_, fadeOut_;
};

}  // namespace tavonuma
