#pragma once
// A map from object ids to values for the tables a block looks up by id: the block meets only the objects that
// sound, while the table holds every object there is (a pool of thousands made ahead, say). An id from 0 up to
// kDirectIds finds its entry through a slot of its own, in one step, whatever other ids the table holds; any other
// id (a negative or derived one) through a sorted side table. The entries lie together in one array, in no
// particular order: erasing moves the last entry into the freed place. Lookup, insertion and erasure so cost the
// same however many entries there are and whatever their ids.
//
// Memory: the slots come in pages of kPageIds ids, made when the first id of a page is reserved and freed when the
// last one is erased, so that they follow the ids in use, not every id ever used (an engine hands out every id up
// to its limit before it reuses any); and the entries. Room is made on the caller's thread by reserveFor(id),
// written when it is made (see written_reserve.h), so that inserting that id next, in a block, allocates and first
// touches nothing; an insertion without it makes its own room. Erasing frees a page left empty: a block erases
// nothing.
//
// Inserting invalidates iterators and references to entries when the entries' room grows; erasing invalidates
// those to the erased entry and to the last one.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "basic/flat_map.h"
#include "basic/written_reserve.h"

namespace tolv::basic {

template <typename V>
class IdMap {
public:
    // Ids from 0 below this bound have a slot of their own.
    static constexpr int kDirectIds = 1 << 16;

    using key_type = int;
    using mapped_type = V;
    using value_type = std::pair<int, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    // The entries, in no particular order.
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    // Drops every entry; the room for entries stays.
    void clear() {
        for (const auto& entry : entries_) clearPlace(entry.first);
        entries_.clear();
    }

    iterator find(int id) {
        const uint32_t place = placeOf(id);
        return place == kNone ? end() : begin() + place;
    }
    const_iterator find(int id) const {
        const uint32_t place = placeOf(id);
        return place == kNone ? end() : begin() + place;
    }
    bool contains(int id) const { return placeOf(id) != kNone; }

    // The entry of `id`, made from `args` when there is none; true when it was made.
    template <typename... Args>
    std::pair<iterator, bool> try_emplace(int id, Args&&... args) {
        const uint32_t place = placeOf(id);
        if (place != kNone) return {begin() + place, false};
        return {insert(id, std::forward<Args>(args)...), true};
    }

    // Removes the entry of `id`; returns how many were removed (0 or 1).
    size_t erase(int id) {
        const uint32_t place = placeOf(id);
        if (place == kNone) return 0;
        clearPlace(id);
        const auto last = static_cast<uint32_t>(entries_.size() - 1);
        if (place != last) {
            entries_[place] = std::move(entries_[last]);
            movePlace(entries_[place].first, place);
        }
        entries_.pop_back();
        return 1;
    }

    // Room for `count` entries.
    void reserve(size_t count) { reserveWritten(entries_, count); }
    // Room for inserting `id` (its page of slots, or a place in the side table) and for one more entry.
    void reserveFor(int id) {
        reserve(entries_.size() + 1);
        if (!direct(id)) {
            others_.reserve(others_.size() + 1);
            return;
        }
        const size_t page = pageOf(id);
        if (page >= pages_.size()) {
            // Geometric, so that ids reserved one after another resize the table of pages a bounded number of times.
            pages_.resize(std::min(std::max(page + 1, 2 * pages_.size()), kPages));
        }
        if (!pages_[page]) {
            pages_[page] = std::make_unique<Page>();
            pages_[page]->places.fill(kNone);
        }
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    static constexpr size_t kPageIds = 256;
    static constexpr size_t kPages = kDirectIds / kPageIds;

    // The places of the entries of kPageIds consecutive ids, and how many of them have one.
    struct Page {
        std::array<uint32_t, kPageIds> places;
        uint32_t used = 0;
    };

    static bool direct(int id) { return id >= 0 && id < kDirectIds; }
    static size_t pageOf(int id) { return static_cast<size_t>(id) / kPageIds; }
    static size_t inPage(int id) { return static_cast<size_t>(id) % kPageIds; }

    template <typename... Args>
    iterator insert(int id, Args&&... args) {
        reserveFor(id);
        entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(id),
                              std::forward_as_tuple(std::forward<Args>(args)...));
        const auto place = static_cast<uint32_t>(entries_.size() - 1);
        if (direct(id)) {
            Page& page = *pages_[pageOf(id)];
            page.places[inPage(id)] = place;
            ++page.used;
        } else {
            others_[id] = place;
        }
        return end() - 1;
    }

    uint32_t placeOf(int id) const {
        if (direct(id)) {
            const size_t page = pageOf(id);
            return page < pages_.size() && pages_[page] ? pages_[page]->places[inPage(id)] : kNone;
        }
        const auto it = others_.find(id);
        return it == others_.end() ? kNone : it->second;
    }
    // Moves the entry of `id`, which has one, to `place`.
    void movePlace(int id, uint32_t place) {
        if (direct(id)) {
            pages_[pageOf(id)]->places[inPage(id)] = place;
        } else {
            others_[id] = place;
        }
    }
    void clearPlace(int id) {
        if (!direct(id)) {
            others_.erase(id);
            return;
        }
        auto& page = pages_[pageOf(id)];
        page->places[inPage(id)] = kNone;
        assert(page->used > 0);
        if (--page->used == 0) page.reset();
    }

    // The pages of slots, by id / kPageIds; null for a page without entries.
    std::vector<std::unique_ptr<Page>> pages_;
    std::vector<value_type> entries_;
    // The places of the entries whose ids have no slot.
    FlatMap<int, uint32_t> others_;
};

}  // namespace tolv::basic
