#pragma once
// The limiter on the interleaved stereo frame, with the limiter's own settings.
#include "filters/drc.h"
#include "proc/audio_effect.h"

namespace tavonuma {

class ListenerDrcEffect : public tolv::proc::AudioEffect<tolv::filters::Drc, 10> {
public:
    // Its path serves the mix under key 0, not an object: creating or destroying an object (whatever its id)
    // leaves it alone.
    void release(int /*id*/) override {}
    void restock(int /*id*/) override {}
    void reserve(int /*id*/) override {}
};

}  // namespace tavonuma
