#pragma once
// Per-source gain: the source's gain in decibels as a linear factor, through one MonoGain element per source. The
// elements share the gains of their ramps into the processed state: the sources that first sound in one block at
// one gain work them out once.
#include "Engine/renderer/source_stage.h"
#include "effects/mono_gain.h"
#include "effects/ramp_gains.h"

namespace tavonuma {

class SourceGainEffect : public SourceStage<tolv::effects::MonoGain> {
public:
    SourceGainEffect() : SourceStage({.needsListener = false, .runWithoutSourcePool = false}) {}

    void reserve(int id) override {
        SourceStage::reserve(id);
        if (hasPath(id)) getPath(id).getElement()->shareRampGains(&rampGains_);
    }
    void setBlockShape(uint32_t rate, size_t frameLen) override {
        SourceStage::setBlockShape(rate, frameLen);
        rampGains_.reserve(frameLen);
    }

protected:
    void configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) override;

private:
    // 10^(db / 20) as a float, computed in double.
    float linearGain(float db);

    float lastDb_ = 0.0f;
    float lastGain_ = 1.0f;
    tolv::effects::RampGains rampGains_;
};

}  // namespace tavonuma
