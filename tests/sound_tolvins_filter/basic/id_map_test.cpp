#include "basic/id_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "heap_in_use.h"

namespace tolv::basic {
namespace {

using Map = IdMap<std::string>;
constexpr int kLastDirect = Map::kDirectIds - 1;

// The map holds exactly `expected`: every id found with its value, the count right, and every id beside one of
// them (that is not itself one) absent.
void expectHolds(const Map& map, const std::map<int, std::string>& expected, const std::string& what) {
    EXPECT_EQ(map.size(), expected.size()) << what;
    size_t walked = 0;
    for (const auto& [id, value] : map) {
        ++walked;
        const auto want = expected.find(id);
        ASSERT_NE(want, expected.end()) << what << ": unexpected id " << id;
        EXPECT_EQ(value, want->second) << what << ": id " << id;
    }
    EXPECT_EQ(walked, expected.size()) << what;
    for (const auto& [id, value] : expected) {
        const auto it = map.find(id);
        ASSERT_NE(it, map.end()) << what << ": id " << id;
        EXPECT_EQ(it->first, id) << what;
        EXPECT_EQ(it->second, value) << what;
        for (const long long beside : {static_cast<long long>(id) - 1, static_cast<long long>(id) + 1}) {
            if (beside < INT_MIN || beside > INT_MAX || expected.count(static_cast<int>(beside)) != 0) continue;
            EXPECT_FALSE(map.contains(static_cast<int>(beside))) << what << ": id " << beside;
        }
    }
}

// Ids at both ends of the direct range, beyond it on either side (negative, derived), and mixed.
const std::vector<std::vector<int>> kIdSets = {
    {0},
    {kLastDirect},
    {0, 1, kLastDirect - 1, kLastDirect},
    {-1, INT_MIN, -65536},
    {Map::kDirectIds, 262149, INT_MAX},
    {kLastDirect, Map::kDirectIds, -1, 0, 4095, 64, 129, INT_MAX, INT_MIN},
};

TEST(IdMap, FindsEachEntryByItsIdAndNoOtherWhateverTheIdsAndTheOrderOfInsertion) {
    for (const auto& ids : kIdSets) {
        for (const bool reversed : {false, true}) {
            Map map;
            std::map<int, std::string> expected;
            std::vector<int> order = ids;
            if (reversed) order.assign(ids.rbegin(), ids.rend());
            for (const int id : order) {
                const auto [it, made] = map.try_emplace(id, std::to_string(id));
                EXPECT_TRUE(made) << id;
                EXPECT_EQ(it->first, id);
                expected[id] = std::to_string(id);
            }
            // A second insertion of an id keeps the first value.
            for (const int id : order) EXPECT_FALSE(map.try_emplace(id, "again").second) << id;
            expectHolds(map, expected, "inserted");
        }
    }
}

TEST(IdMap, ErasingAnEntryAtEitherEndOrBetweenLeavesEveryOtherAsItWasAndItsIdFreeForReuse) {
    for (const auto& ids : kIdSets) {
        // Erased from the first inserted, the last inserted (the entry moved into the freed place is none), and
        // one between (the last entry moves into its place).
        for (const size_t which : {size_t{0}, ids.size() - 1, ids.size() / 2}) {
            Map map;
            std::map<int, std::string> expected;
            for (const int id : ids) {
                map.try_emplace(id, std::to_string(id));
                expected[id] = std::to_string(id);
            }
            const int gone = ids[which];
            EXPECT_EQ(map.erase(gone), 1u);
            EXPECT_EQ(map.erase(gone), 0u);
            expected.erase(gone);
            expectHolds(map, expected, "erased " + std::to_string(gone));
            // The id comes back with a new value, as an engine hands a freed id to a new source.
            EXPECT_TRUE(map.try_emplace(gone, "reused").second);
            expected[gone] = "reused";
            expectHolds(map, expected, "reused " + std::to_string(gone));
        }
    }
}

TEST(IdMap, FollowsAnOrderedMapThroughAnyMixOfInsertionsAndErasures) {
    // The ids of a pool: low ids reused, a few derived and negative ones.
    Map map;
    std::map<int, std::string> model;
    uint32_t seed = 12345u;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int step = 0; step < 20000; ++step) {
        const uint32_t r = next();
        const int id = r % 16 == 0   ? -static_cast<int>(r % 7) - 1
                       : r % 16 == 1 ? Map::kDirectIds + static_cast<int>(r % 5)
                                     : static_cast<int>(r % 600);
        if (next() % 3 == 0) {
            EXPECT_EQ(map.erase(id), model.erase(id)) << step;
        } else {
            const bool made = map.try_emplace(id, std::to_string(step)).second;
            EXPECT_EQ(made, model.try_emplace(id, std::to_string(step)).second) << step;
        }
        if (step % 1000 == 0) expectHolds(map, model, "step " + std::to_string(step));
    }
    expectHolds(map, model, "at the end");
    map.clear();
    EXPECT_TRUE(map.empty());
    for (const auto& [id, value] : model) EXPECT_FALSE(map.contains(id)) << id;
}

TEST(IdMap, AnIdWhoseRoomWasMadeAheadIsInsertedAndLookedUpWithoutAHeapCall) {
    // Ids reserved and inserted one at a time on the caller's thread, as sources are created; then, as in a block,
    // the insertion of one more reserved id and lookups of every id: none of them calls the heap.
    for (const auto& ids : kIdSets) {
        IdMap<int> map;
        const int last = ids.back();
        for (const int id : ids) {
            map.reserveFor(id);
            if (id != last) map.try_emplace(id, id);
        }
        map.reserveFor(last);
        const auto calls = testing::heapCallsDuring([&] {
            EXPECT_TRUE(map.try_emplace(last, last).second);
            for (const int id : ids) EXPECT_EQ(map.find(id)->second, id);
            EXPECT_FALSE(map.contains(last == INT_MAX ? 1 : last + 1));
        });
        EXPECT_EQ(calls, testing::kNoHeapCalls) << "last id " << last;
    }
}

TEST(IdMap, ItsSlotsFollowTheIdsInUseNotEveryIdEverUsed) {
    // A host that creates and destroys objects all the time is handed every id up to the limit before any comes
    // back: with a few live at a time, the map's memory stays as small as for the first ids.
    IdMap<int> map;
    const auto cycle = [&map](int id) {
        map.reserveFor(id);
        map.try_emplace(id, id);
        if (id >= 2) map.erase(id - 2);
    };
    for (int id = 0; id < 1024; ++id) cycle(id);
    const size_t heapAfterWarmUp = testing::heapInUse();
    for (int id = 1024; id < Map::kDirectIds; ++id) cycle(id);
    EXPECT_EQ(map.size(), 2u);
    // The table of pages (a pointer per 256 ids) is the one part that grows with the highest id.
    EXPECT_LE(testing::heapInUse(), heapAfterWarmUp + Map::kDirectIds / 256 * sizeof(void*) + 4096);
    for (const int id : {Map::kDirectIds - 2, Map::kDirectIds - 1}) EXPECT_EQ(map.find(id)->second, id);
}

TEST(IdMap, AnInsertionWithoutRoomMadeAheadMakesItsOwn) {
    // Past the room made, the map grows by itself (a table filled only on the caller's thread needs no
    // reserveFor); the room it makes covers the next ids too, so that ids inserted one after another grow it a
    // bounded number of times.
    IdMap<int> map;
    long allocations = 0;
    for (int id = 0; id < 4096; ++id) {
        allocations += testing::heapCallsDuring([&] { map.try_emplace(id, id); }).allocations;
    }
    // The entries and the table of pages, each doubling up to 4,096 and 16, and a page per 256 ids.
    EXPECT_GT(allocations, 0);
    EXPECT_LE(allocations, 13 + 5 + 16);
    for (int id = 0; id < 4096; ++id) ASSERT_EQ(map.find(id)->second, id);
}

}  // namespace
}  // namespace tolv::basic
