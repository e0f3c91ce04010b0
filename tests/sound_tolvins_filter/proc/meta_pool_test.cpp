/*
 * Tests MetaPool's rules for handing out one shared meta per id. acquire creates a meta on first
 * use and returns that same pointer afterwards, while the lookups get, getMeta, find and has never
 * create one. removeMeta takes a meta out of the id map and parks it in a queue. Later acquires
 * for new ids drain that queue oldest first, handing each meta back with its old values. clearPool
 * releases the queued metas, and getPool lists only the live entries.
 */
#include "proc/meta_pool.h"

#include <gtest/gtest.h>

#include "test_meta.h"

namespace tolv::proc {
namespace {

using testing::TestMeta;

// acquire and acquireMeta create on first use and then return the same pointer, which get and
// getMeta only look up; ids 3 and 4 make two entries, so getMetaNum is 2.
TEST(MetaPool, AcquireKeepsOneMetaPerId) {
    MetaPool<TestMeta> pool;
    auto first = pool.acquire(3);
    ASSERT_TRUE(first);
    EXPECT_EQ(pool.acquire(3), first);
    EXPECT_EQ(pool.acquireMeta(3), first);
    EXPECT_EQ(pool.get(3), first);
    EXPECT_EQ(pool.getMeta(3), first);
    EXPECT_NE(pool.acquire(4), first);
    EXPECT_EQ(pool.getMetaNum(), 2u);
}

TEST(MetaPool, RemovedMetasServeNewIdsOldestFirstWithTheirValues) {
    MetaPool<TestMeta> pool;
    pool.acquire(1)->value = 1.0f;
    pool.acquire(2)->value = 2.0f;
    pool.acquire(1)->current.set(3);
    auto one = pool.get(1);
    auto two = pool.get(2);
    pool.removeMeta(1);
    pool.removeMeta(2);

    // Removed in the order 1 then 2, so id 7 takes the meta of 1 and id 8 the meta of 2: the queue
    // is first in, first out.
    EXPECT_EQ(pool.acquire(7), one);
    EXPECT_EQ(pool.acquire(8), two);
    EXPECT_EQ(pool.get(7)->value, 1.0f);
    EXPECT_TRUE(pool.get(7)->getCurrentState(3));  // handed out as it was, not reset
    EXPECT_EQ(pool.get(8)->value, 2.0f);
    // The queue is empty again: a further id gets a fresh meta.
    auto fresh = pool.acquire(9);
    EXPECT_NE(fresh, one);
    EXPECT_NE(fresh, two);
    EXPECT_EQ(fresh->value, 0.0f);
}

TEST(MetaPool, LookupsNeverCreateEntries) {
    MetaPool<TestMeta> pool;
    EXPECT_EQ(pool.get(9), nullptr);
    EXPECT_EQ(pool.getMeta(9), nullptr);
    EXPECT_EQ(pool.find(9), nullptr);
    EXPECT_FALSE(pool.has(9));
    EXPECT_TRUE(pool.getPool().empty());

    // Removing an unknown id queues nothing, so id 6 below still gets a fresh meta with value 0.
    pool.removeMeta(5);  // no meta: nothing happens
    EXPECT_TRUE(pool.getPool().empty());
    EXPECT_EQ(pool.acquire(6)->value, 0.0f);
    // The plain lookup finds the very meta the pool keeps, and takes no reference to it.
    const auto six = pool.get(6);
    EXPECT_EQ(pool.find(6), six.get());
    // A count of 2 means one reference in the pool and one in six; find returned a raw pointer and
    // added none.
    EXPECT_EQ(six.use_count(), 2);
}

TEST(MetaPool, RemovedMetaLivesOnInTheQueue) {
    MetaPool<TestMeta> pool;
    // A weak_ptr does not keep the meta alive, so expired() shows whether anything still owns it.
    std::weak_ptr<TestMeta> watch = pool.acquire(4);
    pool.removeMeta(4);
    EXPECT_FALSE(pool.has(4));
    EXPECT_EQ(pool.get(4), nullptr);
    // Still alive after removal: the reuse queue holds it.
    EXPECT_FALSE(watch.expired());

    // clearPool drops the queue's reference, which is the last one, so the meta is destroyed.
    pool.clearPool();
    EXPECT_TRUE(watch.expired());
}

TEST(MetaPool, PoolViewListsLiveMetasInIdOrder) {
    MetaPool<TestMeta> pool;
    for (int id : {5, 1, 3}) pool.acquire(id)->value = static_cast<float>(id);
    // The removed id leaves the view; ids were inserted as 5, 1, 3 but iterate as 1, 5, in
    // ascending order.
    pool.removeMeta(3);
    const auto& view = pool.getPool();
    std::vector<int> ids;
    for (const auto& [id, meta] : view) {
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->value, static_cast<float>(id));
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 5}));
    EXPECT_EQ(pool.getMetaNum(), 2u);
}

}  // namespace
}  // namespace tolv::proc
