#include "Engine/renderer/reverb_on_effect.h"

#include <limits>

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

void ReverbOnEffect::process(const tolv::proc::FrameMap& frames, const void* pools) {
    // Every way out publishes exactly the sends put here.
    tolv::proc::FrameMapUpdate out(out_);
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

    AscendingWalk metas(sources->getPool());
    for (const auto& [id, frame] : frames) {
        const auto* meta = metas.find(id);
        if (meta == nullptr || !*meta) continue;
        SourceMeta* source = meta->get();
        const bool inside = isInsideRoom(*room, source->getSourcePos());
        source->setState(SOURCE_INSIDE_ROOM, inside);
        if (inside && source->getCurrentState(SOURCE_ROOM_ENABLE) && listenerInRoom) out.put(id, frame);
    }
}

}  // namespace tavonuma
