/*
 * Tests FlatMap<int, std::string> as a sorted associative container. Entries must iterate in
 * ascending key order whatever the order of insertion, and a duplicate key must be refused with
 * the first value kept. A hinted try_emplace must put the entry in the right place and return it
 * whether the hint is correct or not.
 */
#include "basic/flat_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolv::basic {
namespace {

using Map = FlatMap<int, std::string>;

// Collects keys in iteration order, which the tests compare with a sorted list to check the
// storage order.
std::vector<int> keysOf(const Map& map) {
    std::vector<int> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

TEST(FlatMap, KeepsItsKeysAscendingWhateverTheOrderOfInsertion) {
    Map map;
    for (int key : {5, 1, 9, 3, 7}) EXPECT_TRUE(map.emplace(key, std::to_string(key)).second);
    EXPECT_FALSE(map.emplace(3, "again").second);
    EXPECT_EQ(map.at(3), "3");  // the first value stays
    EXPECT_EQ(keysOf(map), (std::vector<int>{1, 3, 5, 7, 9}));
    map[4] = "four";
    EXPECT_EQ(keysOf(map), (std::vector<int>{1, 3, 4, 5, 7, 9}));
    EXPECT_EQ(map.erase(5), 1u);
    EXPECT_EQ(map.erase(6), 0u);
    EXPECT_EQ(map.find(6), map.end());
    EXPECT_EQ(map.count(4), 1u);
    EXPECT_THROW(map.at(6), std::out_of_range);
    EXPECT_EQ(keysOf(map), (std::vector<int>{1, 3, 4, 7, 9}));
}

TEST(FlatMap, AHintedInsertionLandsInOrderWhetherTheHintIsRightOrWrong) {
    // {hint position in the map 1, 3, 7, key}: right hints, wrong hints, and hints at a key already there.
    const struct {
        size_t hint;
        int key;
        bool inserted;
    } cases[] = {{0, 0, true}, {1, 2, true}, {3, 8, true}, {0, 5, true}, {3, 2, true},
                 {1, 3, false}, {0, 7, false}, {2, 1, false}};
    for (const auto& c : cases) {
        Map map{{1, "1"}, {3, "3"}, {7, "7"}};
        // Against keys 1, 3, 7: hint 0 for key 0 and hint 1 for key 2 are right, hint 0 for key 5
        // and hint 3 for key 2 are wrong. The last three cases name keys already present, where
        // the existing entry, not "new", is returned and the size stays 3.
        const auto it = map.try_emplace(map.cbegin() + static_cast<std::ptrdiff_t>(c.hint), c.key, "new");
        ASSERT_NE(it, map.end());
        EXPECT_EQ(it->first, c.key);
        EXPECT_EQ(it->second == "new", c.inserted) << c.key;
        EXPECT_EQ(map.size(), c.inserted ? 4u : 3u);
        std::vector<int> keys = keysOf(map);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << c.key;
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << c.key;
    }
}

}  // namespace
}  // namespace tolv::basic
