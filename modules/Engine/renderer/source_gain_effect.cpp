#include "Engine/renderer/source_gain_effect.h"

#include <cmath>
#include <cstring>
#include <string>

namespace tavonuma {

namespace {
const std::string kGainKey = "gain";
}  // namespace

float SourceGainEffect::linearGain(float db) {
    // Sources mostly share their gain: the last conversion is reused for the same value, bit for bit.
    if (std::memcmp(&db, &lastDb_, sizeof db) != 0) {
        lastDb_ = db;
        lastGain_ = static_cast<float>(std::pow(10.0, static_cast<double>(db) * 0.05));
    }
    return lastGain_;
}

void SourceGainEffect::configure(Path& path, const SourceMeta& source, const ListenerMeta*) {
    const float g = linearGain(source.getSourceGain());
    if (g == 1.0f) {
        path.setBypassed(true);
        return;
    }
    // A gain too large for a float keeps the settings in force rather than reach the samples.
    if (!std::isfinite(g)) return;
    path.setBypassed(false);
    setKey(path, kGainKey, g);
}

}  // namespace tavonuma
