// Room reserved for the audio thread to fill is mapped by the call that reserves it: every page of it is resident
// when reserveWritten returns (a plain reserve of this size leaves the pages unmapped), and the elements already
// there are kept.
#include "basic/written_reserve.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "basic/flat_map.h"

namespace tolv::basic {
namespace {

// How many pages of [data, data + bytes) are not resident.
size_t pagesNotResident(const void* data, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    std::vector<unsigned char> resident((end - first + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return resident.size();
    size_t missing = 0;
    for (unsigned char r : resident) missing += (r & 1) == 0 ? 1 : 0;
    return missing;
}

// Four megabytes: far above the size from which the allocator maps fresh pages for a block of its own.
constexpr size_t kCount = size_t{1} << 20;

TEST(WrittenReserve, EveryPageOfTheRoomIsResidentAndTheElementsStay) {
    std::vector<float> v = {1.0f, 2.0f, 3.0f};
    reserveWritten(v, kCount);
    ASSERT_GE(v.capacity(), kCount);
    EXPECT_EQ(v, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(pagesNotResident(v.data(), v.capacity() * sizeof(float)), 0u);
}

TEST(WrittenReserve, RoomAlreadyThereIsLeftAsItIs) {
    std::vector<int> v(10, 7);
    v.reserve(100);
    const int* storage = v.data();
    reserveWritten(v, 50);
    EXPECT_EQ(v.data(), storage);
    EXPECT_EQ(v, std::vector<int>(10, 7));
}

TEST(WrittenReserve, AFlatMapsRoomIsResident) {
    FlatMap<int, std::pair<double, double>> map{{4, {1.0, 2.0}}};
    map.reserve(kCount / 4);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.find(4)->second, std::make_pair(1.0, 2.0));
    // The entries lie in one array, from the first entry on.
    EXPECT_EQ(pagesNotResident(&*map.begin(), kCount / 4 * sizeof(std::pair<int, std::pair<double, double>>)), 0u);
}

}  // namespace
}  // namespace tolv::basic
