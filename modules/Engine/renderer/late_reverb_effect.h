#pragma once
// The room's late reverberation. The reverb send mix (a left and a right block) is folded to one channel and run
// through a comb/allpass reverb in a cross-fading path, tuned from the listener's room (preset, late gain and, for
// a user-defined room, a feedback gain from the room's estimated reverberation time) and told the stream's
// sampling rate, so that a room rings as long at every rate. The reverb sounds while the listener is in an enabled
// room that holds a source with its reverb on, and rings on after the last such source has gone for as long as the
// listener stays and the tail can be heard; when the listener leaves or the room is disabled or destroyed the
// reverb fades out over one block, and when it starts it fades in from silence, its send as well as its output.
// Publishes one frame under key 0 holding the reverb in both a left and a right block, or nothing while the
// listener is in no room and no fade is under way.
#include <memory>

#include "Engine/engine_util.h"
#include "Engine/quiet_span.h"
#include "Engine/renderer/block_ramp.h"
#include "Engine/renderer/reverb_on_effect.h"
#include "basic/fade_signal_path.h"
#include "effects/reverb_classic.h"
#include "filters/frame_reuse.h"
#include "proc/audio_effect.h"

namespace tavonuma {

class LateReverbEffect
    : public tolv::proc::AudioEffect<tolv::basic::FadeSignalPath<tolv::effects::ReverbClassic>, 10> {
public:
    using Base = tolv::proc::AudioEffect<tolv::basic::FadeSignalPath<tolv::effects::ReverbClassic>, 10>;

    // The send's ramp weights are made for blocks of `frameLen` samples here, so that no block sizes them.
    explicit LateReverbEffect(size_t frameLen = 0) { blockRamp(true, frameLen, rampIn_); }

    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
    const tolv::proc::FrameMap& getOutput() const override { return outMap_; }
    // Its path serves the mix under key 0, not an object: creating or destroying an object (whatever its id)
    // leaves it alone.
    void release(int /*id*/) override {}
    void restock(int /*id*/) override {}
    void reserve(int /*id*/) override {}
    // Its path (key 0, the send mix's) is taken and made ready for the engine's blocks here, outside the block
    // cycle: the first blocks of the reverb, and its first fade in or out, allocate nothing for it.
    void setBlockShape(uint32_t rate, size_t frameLen) override;
    // Whether a source with its reverb on is in the room is asked of the sources `sends` marked inside it, instead
    // of every source's meta: sources set aside, however many, cost the reverb nothing.
    void readMarksOf(std::shared_ptr<const ReverbOnEffect> sends) { sends_ = std::move(sends); }

private:
    // monoOut_ := the mean of the left and right blocks of every send mix (a mono frame is taken as it is; a frame
    // of another size is left out). False when there is nothing to fold (no samples).
    bool downmix(const tolv::proc::FrameMap& frames);
    // "preset", then "fbgain" for a user-defined room, then "lategain".
    static void tune(Path& path, const RoomMeta& room);

    // Counts the samples in a row, up to a second, that the sounding reverb of path `pathId` kept below -120 dBFS.
    void noteTailLevel(bool sounding, int pathId);
    // Whether any source is marked inside the room with its reverb on.
    bool anySourceInRoom(const SourceMetaPool* sources) const;

    std::shared_ptr<const ReverbOnEffect> sends_;

    bool isNeedReverb_ = false;  // the reverb sounded in the last block
    QuietSpan tail_;
    std::vector<float> rampIn_;  // the weights that bring the send in over a block
    tolv::proc::FrameMap tempInputs_;
    tolv::proc::FrameMap outMap_;
    // The folded send: handed to this stage's own path only, never published, so it is refilled in place.
    std::shared_ptr<tolv::basic::Frame> monoOut_;
    // The published reverb: a new block never writes into one still held downstream.
    tolv::filters::OutputFrames stereoFrames_;
};

}  // namespace tavonuma
