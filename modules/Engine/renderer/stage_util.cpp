/*
 * Helpers the stages share to reach into the pools array and test room and spatializer state; each
 * pool lookup gives null when the pools array or that pool is missing, and the listener is always
 * id 0.
 */
#include "Engine/renderer/stage_util.h"

#include "engine_api/general/tavonuma_props.h"

namespace tavonuma {

std::shared_ptr<ListenerMeta> findListener(const void* pools) {
    if (pools == nullptr) return nullptr;
    const auto& listeners = decodeLisMetaPool(pools);
    return listeners ? listeners->get(0) : nullptr;
}

const SourceMetaPool* findSources(const void* pools) {
    return pools == nullptr ? nullptr : decodeSrcMetaPool(pools).get();
}

const RoomMetaPool* findRooms(const void* pools) {
    return pools == nullptr ? nullptr : decodeRoomMetaPool(pools).get();
}

int findListenerRoom(const RoomMetaPool* rooms) {
    if (rooms == nullptr) return -1;
    // Every room is scanned and the last one flagged wins: with two rooms flagged, the one
    // iterated later is returned; -1 means none.
    int found = -1;
    for (const auto& [id, room] : rooms->getPool()) {
        if (room && room->getCurrentState(LISTENER_ROOM)) found = id;
    }
    return found;
}

bool isInsideRoom(const RoomMeta& room, const std::array<float, 3>& point) {
    return tolv::util::geo::isObjectInsideBox(toVector(room.getPos()), toQuaternion(room.getRotation()),
                                              toVector(room.getSize()), toVector(point));
}

bool isPositionUnset(const SourceMeta& meta) {
    const auto& p = meta.getSourcePos();
    // Only the marker is tested, unlike pose::isSet: a position with a NaN component does not
    // count as unset here.
    return p[0] == UNSET_POSE_VALUE && p[1] == UNSET_POSE_VALUE && p[2] == UNSET_POSE_VALUE;
}

// Reports whether the flag flipped since the last call and stores the new value. An unset position
// clears what is remembered without reporting a switch, so a source given a position later with
// its spatializer on reports one.
bool followSpatializerSwitch(bool& remembered, const SourceMeta& source) {
    if (isPositionUnset(source)) {
        remembered = false;
        return false;
    }
    const bool now = source.getCurrentState(SPATIALIZER_ENABLE);
    const bool switched = remembered != now;
    remembered = now;
    return switched;
}

}  // namespace tavonuma
