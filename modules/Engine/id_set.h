#pragma once
// A set of ids kept in one sorted vector that keeps its capacity when cleared, for sets that are filled and
// emptied every block: after the first blocks, marking an id allocates nothing (a node-based set would make and
// free a node per id and block).
#include <algorithm>
#include <cstddef>
#include <vector>

#include "basic/written_reserve.h"

namespace tavonuma {

class IdSet {
public:
    void insert(int id) {
        const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        if (it == ids_.end() || *it != id) ids_.insert(it, id);
    }
    size_t count(int id) const { return std::binary_search(ids_.begin(), ids_.end(), id) ? 1 : 0; }
    void erase(int id) {
        const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        if (it != ids_.end() && *it == id) ids_.erase(it);
    }
    void clear() { ids_.clear(); }
    // Room for `count` ids, written when it is made: ids marked in it later, in a block, touch no new page.
    void reserve(size_t count) { tolv::basic::reserveWritten(ids_, count); }
    size_t size() const { return ids_.size(); }
    // The ids in ascending order.
    std::vector<int>::const_iterator begin() const { return ids_.begin(); }
    std::vector<int>::const_iterator end() const { return ids_.end(); }

private:
    std::vector<int> ids_;
};

}  // namespace tavonuma
