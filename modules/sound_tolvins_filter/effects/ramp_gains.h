#pragma once
// The gains of a linear ramp across a block, kept for the next element that asks for the same one. Gain i is
// start + s_i, where s_i is the sum of i steps added up one at a time in single precision (gain 0 is start itself),
// as the gain elements ramp sample by sample. Working it out is a chain of dependent additions as long as the
// block; elements that start their blocks alike (a crowd of new sources given one gain) share one chain.
//
// Room is made up front, on the owner's thread, for blocks of a given length; asked for a longer block it gives
// nothing, and the caller ramps by itself. Used by one thread at a time, as the elements that share it run.
#include <cstddef>
#include <vector>

namespace tolv::effects {

class RampGains {
public:
    // Room for ramps of up to `length` samples, written now.
    void reserve(size_t length);
    // The `length` gains of the ramp from `start` by `step`, or null when they do not fit in the room made. The
    // values stay until the next call.
    const float* of(float start, float step, size_t length);

private:
    std::vector<float> gains_;
    float start_ = 0.0f;
    float step_ = 0.0f;
    size_t length_ = 0;  // of the ramp held, 0 for none
};

}  // namespace tolv::effects
