#include "Engine/renderer/reverb_on_effect.h"

#include <limits>
#include <utility>

#include "Engine/renderer/block_ramp.h"
#include "Engine/renderer/stage_util.h"
#include "proc/frame_map_update.h"

namespace tavonuma {

void ReverbOnEffect::chooseListenerRoom(const RoomMetaPool& rooms, const ListenerMeta& listener) {
    float smallest = std::numeric_limits<float>::infinity();
    for (const auto& [id, room] : rooms.getPool()) {
        if (!room->getCurrentState(ROOM_ENABLE)) continue;  // a disabled room keeps its mark
        const auto& size = room->getSize();
        const float volume = size[0] * size[1] * size[2];
        // Strictly smaller: of two rooms of equal volume the lower id stays chosen.
        if (isInsideRoom(*room, listener.getListenerPos()) && volume < smallest) {
            roomId_ = id;
            room->setState(LISTENER_ROOM, true);
            smallest = volume;
        } else {
            room->setState(LISTENER_ROOM, false);
        }
    }
}

std::shared_ptr<const tolv::basic::Frame> ReverbOnEffect::ramped(const tolv::basic::Frame& in, bool up) {
    std::shared_ptr<tolv::basic::Frame> frame;
    for (const auto& kept : rampFrames_) {
        if (kept.use_count() == 1 && kept->getChannelCount() == in.getChannelCount() &&
            kept->getSamplingRate() == in.getSamplingRate() && kept->getBufferLength() == in.getBufferLength() &&
            kept->getRaw().size() == in.getRaw().size()) {
            frame = kept;
            break;
        }
    }
    if (!frame) {
        frame = tolv::basic::Frame::create(in.getChannelCount(), in.getSamplingRate(), in.getBufferLength());
        frame->getRaw().resize(in.getRaw().size());
        rampFrames_.push_back(frame);
    }
    const auto& x = in.getRaw();
    auto& y = frame->getRaw();
    // From silence up to the full send, or down to silence, over the block.
    auto& weights = up ? rampUp_ : rampDown_;
    blockRamp(up, x.size(), weights);
    for (size_t i = 0; i < x.size(); ++i) y[i] = x[i] * weights[i];
    return frame;
}

void ReverbOnEffect::reserve(int id) {
    reserved_.insert(id);
    const size_t sources = reserved_.size();
    out_.reserve(sources);
    sentLast_.reserve(sources);
    sentNow_.reserve(sources);
    markedInside_.reserve(sources);
    if (frameLen_ == 0 || rate_ == 0) return;
    while (rampFrames_.size() < 2 * sources) {
        auto frame = tolv::basic::Frame::create(1, rate_, frameLen_);
        frame->getRaw().resize(frameLen_);
        rampFrames_.push_back(std::move(frame));
    }
}

void ReverbOnEffect::process(const tolv::proc::FrameMap& frames, const void* pools) {
    // Every way out publishes exactly the sends put here, and remembers exactly the sources sent.
    tolv::proc::FrameMapUpdate out(out_);
    sentNow_.clear();
    struct Remember {
        IdSet& last;
        IdSet& now;
        ~Remember() { std::swap(last, now); }
    } remember{sentLast_, sentNow_};

    const auto listener = findListener(pools);
    const SourceMetaPool* sources = findSources(pools);
    const RoomMetaPool* rooms = findRooms(pools);
    if (!listener || sources == nullptr || rooms == nullptr || rooms->getMetaNum() == 0) return;

    chooseListenerRoom(*rooms, *listener);
    const auto room = rooms->get(roomId_);
    if (!room) return;

    if (room->getCurrentState(LISTENER_ROOM)) {
        listener->setState(LISTENER_IN_ROOM, isInsideRoom(*room, listener->getListenerPos()));
    }
    const bool listenerInRoom = room->getCurrentState(ROOM_ENABLE) && room->getCurrentState(LISTENER_ROOM) &&
                                listener->getCurrentState(LISTENER_IN_ROOM);

    // A source without a frame this block (set aside, or not yet sounding) is in no room: its mark from the
    // block it last sounded in must not keep the room's reverb going as if it still sent. Those with a frame are
    // marked anew below.
    AscendingWalk withFrame(frames);
    for (const int id : markedInside_) {
        if (withFrame.find(id) != nullptr) continue;
        if (SourceMeta* meta = sources->find(id)) meta->setState(SOURCE_INSIDE_ROOM, false);
    }
    markedInside_.clear();

    for (const auto& [id, frame] : frames) {
        SourceMeta* source = sources->find(id);
        if (source == nullptr) continue;
        const bool inside = isInsideRoom(*room, source->getSourcePos());
        source->setState(SOURCE_INSIDE_ROOM, inside);
        if (inside) markedInside_.insert(id);
        const bool send = inside && source->getCurrentState(SOURCE_ROOM_ENABLE) && listenerInRoom;
        const bool sent = sentLast_.count(id) != 0;
        // A send that starts or ends does so over one block, so the reverb never takes a step: the combs would
        // hand it back, block after block, as a train of clicks.
        if (send) {
            sentNow_.insert(id);
            out.put(id, sent || !frame ? frame : ramped(*frame, true));
        } else if (sent && frame) {
            out.put(id, ramped(*frame, false));
        }
    }
}

}  // namespace tavonuma
