#pragma once
// Per-source distance decay: the source's distance from the listener and its decay law, through one SoundDecay
// element per source.
#include "Engine/renderer/source_stage.h"
#include "effects/sound_decay.h"

namespace tavonuma {

class SDEffect : public SourceStage<tolv::effects::SoundDecay> {
public:
    SDEffect() : SourceStage({.needsListener = true, .runWithoutSourcePool = true}) {}

    // The distance between source and listener, at least 0.5. A distance that cannot be measured (a position
    // never set, or one so large that the arithmetic overflows) counts as the largest float: as far away as a
    // source can be.
    static float calDistance(const SourceMeta& source, const ListenerMeta& listener);

protected:
    void configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) override;
};

}  // namespace tavonuma
