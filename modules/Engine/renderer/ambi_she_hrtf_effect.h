#pragma once
// Decodes the mixed ambisonic frame to two ears through the spherical-harmonic HRTF decoder, with the listener's
// HRTF set, headset compensation (0: none) and reset request applied before every block. The decoder's path
// re-blocks to the incoming frame length, so a whole frame of any length passes in one piece, without delay.
// Publishes one frame under key 0: the left block, then the right block.
#include "basic/bufferx_signal_path.h"
#include "codec/ambisonic_she_hrft.h"
#include "proc/audio_effect.h"

namespace tavonuma {

class AmbiSheHrtfEffect
    : public tolv::proc::AudioEffect<tolv::basic::BufferXSignalPath<tolv::codec::AmbisonicShe, 256, 2>, 1> {
public:
    using Base = tolv::proc::AudioEffect<tolv::basic::BufferXSignalPath<tolv::codec::AmbisonicShe, 256, 2>, 1>;

    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
    // Its path serves the mix under key 0, not an object: creating or destroying an object (whatever its id)
    // leaves it alone.
    void release(int /*id*/) override {}
    void restock(int /*id*/) override {}
    void reserve(int /*id*/) override {}
    // Its path (key 0, the mix's) is taken here, outside the block cycle, and made ready for the engine's blocks
    // as their first one would make it: the decoder's rate and processing length, the re-blocking buffers taking
    // on the ambisonic mix's shape, and every frame they and the decoder hand on. Its first block allocates
    // nothing.
    void setBlockShape(uint32_t rate, size_t frameLen) override;
};

}  // namespace tavonuma
