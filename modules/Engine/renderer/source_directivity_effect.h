#pragma once
// Per-source directivity: a source heard from off its axis is darkened by a low pass whose cut-off follows the
// listener's angle to the source's facing, through one DirectivityEq element per source.
#include "Engine/renderer/source_stage.h"
#include "effects/directivity_eq.h"

namespace tavonuma {

class SourceDirectivityEffect : public SourceStage<tolv::effects::DirectivityEq> {
public:
    SourceDirectivityEffect() : SourceStage({.needsListener = true, .runWithoutSourcePool = true}) {}

    // The directivity factor in [0, 1] of the listener's direction in the source's frame: 1 for an
    // omnidirectional source (shape 0), a cosine pattern for shape 1, narrowed by a focus above 1. A source
    // position or rotation, or a listener position, that was never set (or is not finite) gives 1: the source
    // is heard as it is.
    static float calSourceDirectivity(const SourceMeta& source, const ListenerMeta& listener);

    // The cut-off computed for the last source processed, and the lowest cut-off.
    float lastCutOff() const { return srcDirLpfFreq_; }
    float lowestCutOff() const { return cutOffFreq_; }

protected:
    void configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) override;
    // Runs the low-passes of the sources that are filtered this block eight at a time, ahead of their paths.
    void beforeRun(const tolv::proc::FrameMap& frames) override;

private:
    static constexpr float kHighestCutOff = 24000.0f;

    float srcDirLpfFreq_ = 15000.0f;
    float cutOffFreq_ = 3000.0f;
};

}  // namespace tavonuma
