#pragma once
// Lookups that several stages make in the meta pools.
#include <algorithm>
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

// The first entry from `from` on, in a sorted array of (key, value) entries, whose key is not below `key`. It
// gallops: probes 1, 2, 4, ... entries on, then searches the last stretch, so that the entries stepped over cost
// the logarithm of their number and touch a few cache lines next to `from`, not every entry between.
template <class Iterator, class Key>
Iterator gallopTo(Iterator from, Iterator end, const Key& key) {
    const auto below = [](const auto& entry, const Key& k) { return entry.first < k; };
    if (from == end || !below(*from, key)) return from;
    Iterator low = from;  // below `key`
    for (typename std::iterator_traits<Iterator>::difference_type step = 1;; step *= 2) {
        if (end - low <= step) return std::lower_bound(low + 1, end, key, below);
        const Iterator probe = low + step;
        if (!below(*probe, key)) return std::lower_bound(low + 1, probe, key, below);
        low = probe;
    }
}

// Looks entries of an ordered map held in one array up by ascending key: each lookup goes on from where the last
// one stopped, galloping over the keys not asked for. Where only the sources that sound are asked for, a table of
// every source is better looked up by id (the meta pool's find, a stage's path table).
template <class Map>
class AscendingWalk {
public:
    explicit AscendingWalk(const Map& map) : it_(map.begin()), end_(map.end()) {}
    // The value stored under `key`, or null; keys are asked for in ascending order.
    const typename Map::mapped_type* find(const typename Map::key_type& key) {
        it_ = gallopTo(it_, end_, key);
        return it_ != end_ && it_->first == key ? &it_->second : nullptr;
    }

private:
    typename Map::const_iterator it_;
    typename Map::const_iterator end_;
};

// Whether `point` lies inside the room's box (bounds included).
bool isInsideRoom(const RoomMeta& room, const std::array<float, 3>& point);

}  // namespace tavonuma
