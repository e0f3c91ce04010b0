#pragma once
// Per-source near field: a source closer than one unit to the listener's head adds a stereo contribution whose
// level grows as the distance shrinks and whose balance follows the source's direction. One Nearfield element
// per source; each source's output is a 2-channel frame, the left block followed by the right block.
#include <array>

#include "Engine/renderer/source_stage.h"
#include "effects/nearfield.h"
#include "utility/geo/geo_util.h"

namespace tavonuma {

class NearfieldEffect : public SourceStage<tolv::effects::Nearfield> {
public:
    NearfieldEffect() : SourceStage({.needsListener = true, .runWithoutSourcePool = true}) {}

    // 1 / max(d, 0.1) - 1 for a distance d below one unit, 0 from one unit on (and for a distance that is not a
    // number).
    static float calNearfieldGain(tolv::util::geo::Vector3 srcPos, tolv::util::geo::Vector3 lisPos);
    // The pan gains {left, right} of the source's direction seen from the listener: cos(el)(1 + sin(az))/2 and
    // cos(el)(1 - sin(az))/2. A direction the arithmetic cannot give (an overflow) pans to the centre.
    static void calStereoPanGain(tolv::util::geo::Vector3 lisPos, tolv::util::geo::Quaternion lisRot,
                                 tolv::util::geo::Vector3 srcPos, std::array<float, 2>& stereoPanGain);

protected:
    void configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) override;
    // Runs the low shelves of the sources in the near field side by side, ahead of their paths.
    void beforeRun(const tolv::proc::FrameMap& frames) override;

private:
    // The ear directions of the pan law, in radians.
    static constexpr float kStereoLeftRadius_ = 1.5707964f;
    static constexpr float kStereoRightRadius_ = -1.5707964f;
};

}  // namespace tavonuma
