#pragma once
// Rewriting a published frame map in place. A stage publishes much the same ids block after block: assigning the
// frames of the ids it already holds, erasing the ids that are gone and inserting only the new ones allocates a map
// node only when the set of objects changes, where clearing the map and filling it again would allocate one per id
// per block.
#include <cassert>
#include <iterator>
#include <memory>
#include <utility>

#include "proc/audio_renderer.h"

namespace tolv::proc {

// Walks `map` along with the ids a stage publishes in ascending order. The ids not put between construction and
// finish() (or destruction) leave the map.
class FrameMapUpdate {
public:
    explicit FrameMapUpdate(FrameMap& map) : map_(map), at_(map.begin()) {}
    ~FrameMapUpdate() { finish(); }
    FrameMapUpdate(const FrameMapUpdate&) = delete;
    FrameMapUpdate& operator=(const FrameMapUpdate&) = delete;

    // Publishes `frame` under `id`, which is above every id put before.
    void put(int id, std::shared_ptr<const basic::Frame> frame) {
        assert(at_ == map_.begin() || std::prev(at_)->first < id);
        while (at_ != map_.end() && at_->first < id) at_ = map_.erase(at_);
        if (at_ != map_.end() && at_->first == id) {
            at_->second = std::move(frame);
            ++at_;
        } else {
            at_ = std::next(map_.emplace_hint(at_, id, std::move(frame)));
        }
    }

    // Erases the ids that were not put.
    void finish() { at_ = map_.erase(at_, map_.end()); }

private:
    FrameMap& map_;
    FrameMap::iterator at_;
};

// `map` := `source`, reusing the nodes of the ids both hold.
inline void assignInPlace(FrameMap& map, const FrameMap& source) {
    if (&map == &source) return;
    FrameMapUpdate update(map);
    for (const auto& [id, frame] : source) update.put(id, frame);
}

}  // namespace tolv::proc
