#pragma once
// A source's cover ratios by occluder id, as its host table named them at the latest hand-over: one flat array
// ordered by id. Replacing the whole table reuses the storage, so a host whose tables name other ids every block
// costs no allocation once the storage holds as many entries as the host's tables.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tavonuma {

class CoverRatioTable {
public:
    struct Entry {
        int id;
        float ratio;
    };

    // Room for `count` entries; grows only, so it allocates only when the host's tables grow.
    void reserve(size_t count) {
        if (count > entries_.capacity()) entries_.reserve(count);
    }

    // The table becomes exactly the n entries given; where an id appears more than once, its last ratio counts.
    // Allocates only when n exceeds what was reserved.
    void assign(const int32_t* ids, const float* ratios, size_t n) {
        reserve(n);
        entries_.resize(n);
        // The position breaks ties, so that of equal ids the last one is kept: sorted by id, then latest first.
        order_.reserve(entries_.capacity());
        order_.clear();
        for (size_t i = 0; i < n; ++i) order_.push_back({ids[i], static_cast<uint32_t>(i)});
        std::sort(order_.begin(), order_.end(), [](const Key& a, const Key& b) {
            return a.id != b.id ? a.id < b.id : a.position > b.position;
        });
        size_t kept = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i > 0 && order_[i].id == order_[i - 1].id) continue;
            entries_[kept++] = {order_[i].id, ratios[order_[i].position]};
        }
        entries_.resize(kept);
    }

    // One entry set or replaced.
    void set(int id, float ratio) {
        const auto it = lowerBound(id);
        if (it != entries_.end() && it->id == id) {
            it->ratio = ratio;
        } else {
            entries_.insert(it, {id, ratio});
        }
    }

    void erase(int id) {
        const auto it = lowerBound(id);
        if (it != entries_.end() && it->id == id) entries_.erase(it);
    }

    // Keeps the entries whose id `keep` accepts.
    template <class Keep>
    void retain(Keep&& keep) {
        std::erase_if(entries_, [&](const Entry& e) { return !keep(e.id); });
    }

    void clear() { entries_.clear(); }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    size_t count(int id) const { return find(id) != entries_.end() ? 1 : 0; }
    float at(int id) const {
        const auto it = find(id);
        if (it == entries_.end()) throw std::out_of_range("no cover ratio for this occluder");
        return it->ratio;
    }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

private:
    struct Key {
        int id;
        uint32_t position;
    };

    std::vector<Entry>::iterator lowerBound(int id) {
        return std::lower_bound(entries_.begin(), entries_.end(), id,
                                [](const Entry& e, int value) { return e.id < value; });
    }
    std::vector<Entry>::const_iterator find(int id) const {
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                         [](const Entry& e, int value) { return e.id < value; });
        return it != entries_.end() && it->id == id ? it : entries_.end();
    }

    std::vector<Entry> entries_;
    std::vector<Key> order_;  // work space of assign
};

}  // namespace tavonuma
