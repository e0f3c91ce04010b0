#include "effects/ramp_gains.h"

#include <cstring>

namespace tolv::effects {

void RampGains::reserve(size_t length) {
    if (gains_.size() < length) gains_.assign(length, 0.0f);
}

const float* RampGains::of(float start, float step, size_t length) {
    if (length == 0 || length > gains_.size()) return nullptr;
    // The same bits, not merely equal values: a ramp from -0 is not the one from +0.
    const bool held = length == length_ && std::memcmp(&start, &start_, sizeof start) == 0 &&
                      std::memcmp(&step, &step_, sizeof step) == 0;
    if (!held) {
        gains_[0] = start;
        float s = 0.0f;
        for (size_t i = 1; i < length; ++i) {
            s += step;
            gains_[i] = start + s;
        }
        start_ = start;
        step_ = step;
        length_ = length;
    }
    return gains_.data();
}

}  // namespace tolv::effects
