#include "Engine/renderer/source_gain_effect.h"

#include <cmath>

namespace tavonuma {

void SourceGainEffect::configure(Path& path, const SourceMeta& source, const ListenerMeta*) {
    const float g = static_cast<float>(std::pow(10.0, static_cast<double>(source.getSourceGain()) * 0.05));
    if (g == 1.0f) {
        path.setBypassed(true);
        return;
    }
    // A gain too large for a float keeps the settings in force rather than reach the samples.
    if (!std::isfinite(g)) return;
    path.setBypassed(false);
    setKey(path, "gain", g);
}

}  // namespace tavonuma
