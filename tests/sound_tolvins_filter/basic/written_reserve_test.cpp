// Room reserved for the audio thread to fill is mapped by the call that reserves it: every page of it is resident
// when reserveWritten returns (a plain reserve of this size leaves the pages unmapped), and the elements already
// there are kept. Room grows at least twofold, so a table reserved one element more at a time is reallocated once
// per doubling.
#include "basic/written_reserve.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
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

// An element that counts its moves: a vector moves every element into each new storage it takes.
struct Moved {
    static inline long moves = 0;
    int value = 0;
    Moved() = default;
    explicit Moved(int v) : value(v) {}
    Moved(Moved&& other) noexcept : value(other.value) { ++moves; }
    Moved& operator=(Moved&& other) noexcept {
        value = other.value;
        ++moves;
        return *this;
    }
};

// Objects created one by one each reserve room for one more, from whatever room the table started with: the
// storage is reallocated once per doubling of the count, and the elements are moved fewer than twice each on
// average. Grown by one element at a time, it would be reallocated at every reserve and each element moved once
// for every later one.
TEST(WrittenReserve, RoomReservedOneMoreAtATimeIsReallocatedOncePerDoublingOfTheCount) {
    const struct { size_t startRoom, count; } cases[] = {{0, 1000}, {0, 4096}, {3, 4097}, {100, 100000}};
    for (const auto& c : cases) {
        std::vector<Moved> v;
        v.reserve(c.startRoom);
        Moved::moves = 0;
        size_t reallocations = 0;
        for (size_t i = 0; i < c.count; ++i) {
            const size_t room = v.capacity();
            reserveWritten(v, v.size() + 1);
            reallocations += v.capacity() != room;
            v.emplace_back(static_cast<int>(i));
        }
        EXPECT_LE(reallocations, std::ceil(std::log2(c.count)) + 2) << c.count;
        EXPECT_LT(Moved::moves, 2 * static_cast<long>(c.count)) << c.count;
        ASSERT_EQ(v.size(), c.count);
        for (size_t i = 0; i < c.count; ++i) ASSERT_EQ(v[i].value, static_cast<int>(i)) << c.count;
    }
}

}  // namespace
}  // namespace tolv::basic
