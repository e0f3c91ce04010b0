#pragma once
// Lookups that several stages make in the meta pools.
#include <array>
#include <iterator>
#include <memory>

#include "Engine/engine_util.h"
#include "utility/geo/geo_util.h"

namespace tavonuma {

// The listener's meta (id 0), or null when there is none (or no pools at all).
std::shared_ptr<ListenerMeta> findListener(const void* pools);
// The source pool, or null.
const SourceMetaPool* findSources(const void* pools);
// The room pool, or null.
const RoomMetaPool* findRooms(const void* pools);

// The listener's room as the reverb send stage marked it this block: the highest id among the rooms whose
// LISTENER_ROOM bit is on; -1 when there is none.
int findListenerRoom(const RoomMetaPool* rooms);

// A source whose position the host never set (every coordinate still at the record's initial value).
bool isPositionUnset(const SourceMeta& meta);

// Follows a source's spatializer switch from block to block: `remembered` holds the switch as it was in the
// previous block (kept false while the source has no position) and is brought up to date. True when the switch
// changed in this block.
bool followSpatializerSwitch(bool& remembered, const SourceMeta& source);

// A meta's position or rotation as the geometry helpers take it.
inline tolv::util::geo::Vector3 toVector(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }
inline tolv::util::geo::Quaternion toQuaternion(const std::array<float, 4>& q) { return {q[0], q[1], q[2], q[3]}; }

// Looks entries of an ordered map up by ascending key with one forward walk: each lookup goes on from where the
// last one stopped. Only for maps of the sources that sound (a frame map, say): a table of every source is looked
// up by id (the meta pool's find, a stage's path table), or the walk would step over every source set aside.
template <class Map>
class AscendingWalk {
public:
    explicit AscendingWalk(const Map& map) : it_(map.begin()), end_(map.end()) {}
    // The value stored under `key`, or null; keys are asked for in ascending order.
    const typename Map::mapped_type* find(const typename Map::key_type& key) {
        while (it_ != end_ && it_->first < key) ++it_;
        return it_ != end_ && it_->first == key ? &it_->second : nullptr;
    }

private:
    typename Map::const_iterator it_;
    typename Map::const_iterator end_;
};

// Whether `point` lies inside the room's box (bounds included).
bool isInsideRoom(const RoomMeta& room, const std::array<float, 3>& point);

}  // namespace tavonuma
