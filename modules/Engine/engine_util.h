#pragma once
// Small conventions every stage and processor of the engine relies on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Engine/meta/listener_meta.h"
#include "Engine/meta/occluder_meta.h"
#include "Engine/meta/room_meta.h"
#include "Engine/meta/source_meta.h"
#include "proc/meta_pool.h"

namespace tavonuma {
namespace util {

// The id of the offset-th derived child of source `id`: offset + (id << 16) + 65536 in 32-bit wrap-around
// arithmetic. Derived ids are told apart from ordinary ones by a non-zero upper half.
uint32_t genVirtualId(int id, int offset);

// True for the sampling rates the engine renders.
bool isSupportedSamplingRate(uint32_t rate);
// The length every engine block must be a multiple of at `rate`, so that the watermark writer and the binaural
// decoder both see whole blocks; 0 for an unsupported rate.
uint32_t requiredFrameMultiple(uint32_t rate);

// Room in a hash map for `count` entries, so that inserting up to that many rehashes nothing. Growing, it takes
// room for at least twice its entries: a map grown one entry at a time rehashes a bounded number of times in all
// (a request for exactly one more entry would rehash it at every call).
template <class HashMap>
void reserveEntries(HashMap& map, size_t count) {
    if (static_cast<double>(count) < static_cast<double>(map.bucket_count()) * map.max_load_factor()) return;
    map.reserve(std::max(count, 2 * map.size()));
}

}  // namespace util

using SourceMetaPool = tolv::proc::MetaPool<SourceMeta>;
using RoomMetaPool = tolv::proc::MetaPool<RoomMeta>;
using OccluderMetaPool = tolv::proc::MetaPool<OccluderMeta>;
using ListenerMetaPool = tolv::proc::MetaPool<ListenerMeta>;

// The pools argument every stage receives: four untyped pointers to the engine's shared pointers to its meta
// pools, in the order source, room, occluder, listener. A null argument or a null entry gives a null pool.
const std::shared_ptr<SourceMetaPool>& decodeSrcMetaPool(const void* pools);
const std::shared_ptr<RoomMetaPool>& decodeRoomMetaPool(const void* pools);
const std::shared_ptr<OccluderMetaPool>& decodeOccMetaPool(const void* pools);
const std::shared_ptr<ListenerMetaPool>& decodeLisMetaPool(const void* pools);

}  // namespace tavonuma
