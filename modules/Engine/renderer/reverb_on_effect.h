#pragma once
// Room membership and reverb sends. Once per block it chooses the listener's room among the enabled rooms (the
// smallest one around the listener), marks the room, the listener and every source as inside or outside, and
// passes on, unchanged, the frames of the sources that are inside that room with their reverb on while the
// listener is in it too. The state bits it writes are read later in the same block by the late reverb and the
// ambisonic mixer. A send that starts (a source enters the room, switches its reverb on or sounds again after it
// was set aside) ramps in over one block; one that ends while its source still sounds ramps out over one block.
#include <memory>
#include <vector>

#include "Engine/engine_util.h"
#include "Engine/id_set.h"
#include "Engine/renderer/block_ramp.h"
#include "proc/audio_renderer.h"

namespace tavonuma {

class ReverbOnEffect : public tolv::proc::AudioRenderer {
public:
    // The ramps' weights are made for blocks of `frameLen` samples here, so that no block sizes them; the frames
    // of the ramped sends are made for mono blocks of that length at `rate` as sources are created.
    explicit ReverbOnEffect(size_t frameLen = 0, uint32_t rate = 0) : frameLen_(frameLen), rate_(rate) {
        blockRamp(true, frameLen, rampUp_);
        blockRamp(false, frameLen, rampDown_);
    }

    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
    const tolv::proc::FrameMap& getOutput() const override { return out_; }
    // Every source may start or end its send in the same block (the listener walks into the room): a new source
    // brings room for its send and two ramp frames, one for the block and one for the frame still held from the
    // block before.
    void reserve(int id) override;
    void release(int id) override {
        reserved_.erase(id);
        markedInside_.erase(id);
    }

    // The room chosen last (it stays when no room qualifies); 0 before any choice.
    int getRoomId() const { return roomId_; }
    // Every source whose meta may be marked inside the room (SOURCE_INSIDE_ROOM), and perhaps a few that no longer
    // are: no other source's is.
    const IdSet& markedInside() const { return markedInside_; }

private:
    // Marks every enabled room as the listener's room or not; keeps roomId_ when none qualifies.
    void chooseListenerRoom(const RoomMetaPool& rooms, const ListenerMeta& listener);

    // `in` scaled by a ramp over the block, up from silence or down to it, in a frame of this stage's own.
    std::shared_ptr<const tolv::basic::Frame> ramped(const tolv::basic::Frame& in, bool up);

    tolv::proc::FrameMap out_;
    int roomId_ = 0;
    // The sources sent in the last block, and those sent in this one.
    IdSet sentLast_;
    IdSet sentNow_;
    // The sources whose metas this stage marked inside the room and has not unmarked since: only they can be
    // marked (a new meta and every hand-over leave the mark off), so a block unmarks those of them without a frame
    // instead of walking every source, however many wait set aside.
    IdSet markedInside_;
    // Frames of the ramped sends; one nobody else holds any more is written again, so steady blocks allocate
    // nothing.
    std::vector<std::shared_ptr<tolv::basic::Frame>> rampFrames_;
    // The ramps' weights, up and down, kept for the next block of the same length.
    std::vector<float> rampUp_;
    std::vector<float> rampDown_;
    size_t frameLen_;
    uint32_t rate_;
    // Sources reserved and not yet released.
    IdSet reserved_;
};

}  // namespace tavonuma
