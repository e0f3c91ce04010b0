#pragma once
// Per-source gain: the source's gain in decibels as a linear factor, through one MonoGain element per source.
#include "Engine/renderer/source_stage.h"
#include "effects/mono_gain.h"

namespace tavonuma {

class SourceGainEffect : public SourceStage<tolv::effects::MonoGain> {
public:
    SourceGainEffect() : SourceStage({.needsListener = false, .runWithoutSourcePool = false}) {}

protected:
    void configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) override;

private:
    // 10^(db / 20) as a float, computed in double.
    float linearGain(float db);

    float lastDb_ = 0.0f;
    float lastGain_ = 1.0f;
};

}  // namespace tavonuma
