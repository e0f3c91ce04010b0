/*
 * Picks a half-band set: the group by family and clamped stage, the class from the group's
 * thresholds.
 */
#include <algorithm>

#include "resampler/halfband_sets.h"

namespace rsmp {

HalfbandSet selectHalfbandSet(double attenuation, int stageIndex, bool third) {
    const HalfbandGroup& g = kHalfbandGroups[third ? 1 : 0][std::clamp(stageIndex, 0, 6)];
    int c = 0;
    while (c < g.thresholdCount && attenuation > g.thresholds[c]) ++c;
    // Skips classes 0 … c−1, which have base … base+c−1 taps. For base 3 and c 2 that is 3 + 4 =
    // 7.
    const int offset = c * g.base + c * (c - 1) / 2;
    return {c, g.base + c, g.sets + offset};
}

}  // namespace rsmp
