// Room in the engine's hash maps grows at least twofold: a map reserved one entry more before each insertion, as
// the engine's tables are when objects are created one by one, rehashes once per doubling of its entries.
#include "Engine/engine_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <unordered_map>

namespace tavonuma {
namespace {

// From an empty map, at the load factor of the engine's maps (the default) and at a sparser one. Grown to exactly
// the entries asked for, the map would rehash at every bucket count of the C++ library's list of primes, which lie
// far closer than twofold: 80 times for 4,096 entries with GCC's library.
TEST(EngineUtil, AMapReservedOneEntryMoreAtATimeRehashesOncePerDoublingOfItsEntries) {
    const struct {
        size_t count;
        float maxLoadFactor;
    } cases[] = {{1000, 1.0f}, {4096, 1.0f}, {100000, 1.0f}, {4096, 0.5f}};
    for (const auto& c : cases) {
        std::unordered_map<int, int> map;
        map.max_load_factor(c.maxLoadFactor);
        size_t rehashes = 0;
        for (size_t i = 0; i < c.count; ++i) {
            const size_t buckets = map.bucket_count();
            util::reserveEntries(map, map.size() + 1);
            rehashes += map.bucket_count() != buckets;
            const size_t reserved = map.bucket_count();
            map.emplace(static_cast<int>(i), 0);
            // The reserved room holds the entry.
            ASSERT_EQ(map.bucket_count(), reserved) << c.count << " entries, entry " << i;
        }
        EXPECT_LE(rehashes, std::ceil(std::log2(c.count)) + 2)
            << c.count << " entries, load factor " << c.maxLoadFactor;
    }
}

}  // namespace
}  // namespace tavonuma
