#pragma once
// Per-source occlusion: applies what the occlusion processor derived for the source (cover ratio, shelf and
// low-pass settings, or one broadband gain) through one Occlusion element per source.
#include "Engine/renderer/source_stage.h"
#include "effects/occlusion.h"

namespace tavonuma {

class MonoOcclusionEffect : public SourceStage<tolv::effects::Occlusion> {
public:
    MonoOcclusionEffect() : SourceStage({.needsListener = false, .runWithoutSourcePool = true}) {}

protected:
    void configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) override;
    // Runs the high shelves, then the low passes, of the sources occluded by frequency side by side, ahead of
    // their paths.
    void beforeRun(const tolv::proc::FrameMap& frames) override;
};

}  // namespace tavonuma
