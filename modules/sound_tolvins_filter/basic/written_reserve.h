#pragma once
// Reserving room that the audio thread fills later. std::vector::reserve only asks the allocator for the storage:
// its pages stay unmapped until first written, and the block that first fills them would stall while the kernel
// maps them (a minor page fault for each page). The room is therefore written once when it is made, on the
// caller's thread, and left empty again.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolv::basic {

// Makes room in `v` for at least `count` elements, and writes the room when it is new. The elements stay as they
// were. New room is at least twice the old: a table reserved one element more at a time, as objects are created
// one by one, is then moved and written a bounded number of times per element, not once per creation.
template <typename T, typename A>
void reserveWritten(std::vector<T, A>& v, size_t count) {
    if (count <= v.capacity()) return;
    v.reserve(std::max(count, 2 * v.capacity()));
    const size_t had = v.size();
    v.resize(v.capacity());
    v.resize(had);
}

}  // namespace tolv::basic
