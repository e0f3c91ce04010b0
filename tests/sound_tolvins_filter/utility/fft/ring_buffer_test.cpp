/*
 * Tests RingBuf, a float ring whose size is the product of its two constructor arguments: 1·8 = 8,
 * 2·4 = 8 and 4·4 = 16. push writes at the head and keeps only the newest values when more arrive
 * than fit. pop reads from the oldest queued value. popFrom and pickFromHead read relative to ring
 * positions and the head. The tests trace the head index and queued count through each step,
 * through resize, which keeps the newest queued values, and through reset.
 */
#include "utility/fft/ring_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tolv::util::fft {
namespace {

std::vector<float> iota(int n, float from = 0.0f) {
    std::vector<float> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

TEST(RingBuf, PopReadsInWriteOrderAndRefusesMoreThanIsQueued) {
    RingBuf ring(1, 8);
    const auto in = iota(5);
    EXPECT_EQ(ring.push(in.data(), 5), 5);
    std::vector<float> out(3, -1.0f);
    EXPECT_EQ(ring.pop(out.data(), 3), 3);
    EXPECT_EQ(out, (std::vector<float>{0, 1, 2}));
    // Only 2 values remain queued, so a pop of 3 is refused and out keeps its contents.
    EXPECT_EQ(ring.pop(out.data(), 3), 0);
    EXPECT_EQ(out, (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(ring.getQueuedBufferSize(), 2);

    // Across the end of the ring.
    const auto more = iota(5, 10);
    // Writes positions 5, 6, 7, 0, 1, crossing the end of the 8-place ring.
    EXPECT_EQ(ring.push(more.data(), 5), 5);
    std::vector<float> all(7);
    EXPECT_EQ(ring.pop(all.data(), 7), 7);
    EXPECT_EQ(all, (std::vector<float>{3, 4, 10, 11, 12, 13, 14}));
    EXPECT_EQ(ring.getQueuedBufferSize(), 0);
}

TEST(RingBuf, PushIsRefusedOnlyWhenTheReaderIsAheadWithTooLittleRoom) {
    RingBuf ring(2, 4);
    const auto in = iota(8);
    std::vector<float> out(8);
    ring.push(in.data(), 6);
    ring.pop(out.data(), 6);  // tail 6
    ring.push(in.data(), 4);  // head wraps to 2: tail ahead of head, 4 places between them
    // Five values would reach past the unread value at position 6, so the push is refused whole
    // and the head stays at 2.
    EXPECT_EQ(ring.push(in.data(), 5), 0);
    EXPECT_EQ(ring.getHeadIndex(), 2);
    // Four values exactly fill positions 2 to 5, bringing the queued count to 8.
    EXPECT_EQ(ring.push(in.data(), 4), 4);
    EXPECT_EQ(ring.getQueuedBufferSize(), 8);
}

TEST(RingBuf, OverwritingPushesKeepTheNewestValuesAndAFullCount) {
    RingBuf ring(1, 8);
    const auto in = iota(21);
    EXPECT_EQ(ring.push(in.data(), 21), 21);  // longer than the ring: only its tail survives
    EXPECT_EQ(ring.getQueuedBufferSize(), 8);
    // 21 mod 8 = 5, and the survivors are 13 … 20.
    EXPECT_EQ(ring.getHeadIndex(), 5);
    std::vector<float> out(8);
    EXPECT_EQ(ring.pop(out.data(), 8), 8);
    EXPECT_EQ(out, iota(8, 13));
}

TEST(RingBuf, PopFromReadsOnlyWhatLiesBehindTheWritePosition) {
    RingBuf ring(1, 8);
    const auto in = iota(10);
    ring.push(in.data(), 10);  // ring now holds 8 9 2 3 4 5 6 7, head 2
    struct Case {
        int start, n, result;
        std::vector<float> values;
    };
    const Case cases[] = {
        {6, 4, 4, {6, 7, 8, 9}},                // wraps and ends at head
        {0, 2, 2, {8, 9}},                      // ends at head
        {1, 2, 0, {}},                          // would run past head
        {2, 8, 8, {2, 3, 4, 5, 6, 7, 8, 9}},    // start at head: the whole ring, oldest first
        {2, 9, 0, {}},                          // more than the ring
        {8, 1, 0, {}},                          // start outside the ring
        {-1, 1, 0, {}},
    };
    for (const auto& c : cases) {
        // Filled with −1 so that a refused read can be seen to leave it untouched; max keeps a
        // negative count from sizing the vector.
        std::vector<float> out(static_cast<size_t>(std::max(c.n, 0)), -1.0f);
        EXPECT_EQ(ring.popFrom(out.data(), c.start, c.n), c.result) << c.start << "+" << c.n;
        if (c.result) EXPECT_EQ(out, c.values) << c.start << "+" << c.n;
        else EXPECT_EQ(out, std::vector<float>(out.size(), -1.0f)) << c.start << "+" << c.n;
    }
    std::vector<float> newest(3);
    // The three values just before the head at 2 are at positions 7, 0 and 1: 7, 8, 9.
    EXPECT_EQ(ring.pickFromHead(newest.data(), 3), 3);
    EXPECT_EQ(newest, (std::vector<float>{7, 8, 9}));
    // Nine exceeds the ring's 8 places.
    EXPECT_EQ(ring.pickFromHead(newest.data(), 9), 0);
}

TEST(RingBuf, ResizeKeepsTheNewestQueuedValuesInOrder) {
    RingBuf ring(1, 8);
    const auto in = iota(6);
    ring.push(in.data(), 6);
    ring.resize(1, 4);
    EXPECT_EQ(ring.getBufferSize(), 4);
    EXPECT_EQ(ring.getQueuedBufferSize(), 4);
    std::vector<float> out(4);
    EXPECT_EQ(ring.pop(out.data(), 4), 4);
    // Shrinking to 4 keeps the newest 4 of the 6 queued values.
    EXPECT_EQ(out, (std::vector<float>{2, 3, 4, 5}));

    ring.push(in.data(), 3);
    ring.resize(4, 4);
    EXPECT_EQ(ring.getQueuedBufferSize(), 3);
    EXPECT_EQ(ring.getHeadIndex(), 3);
    std::vector<float> all(16);
    // The grown ring has 16 places; only the 3 kept values are nonzero, and they sit just before
    // the head.
    EXPECT_EQ(ring.popFrom(all.data(), 3, 16), 16);  // from head: 13 zeros, then the kept values
    EXPECT_EQ(std::vector<float>(all.end() - 3, all.end()), (std::vector<float>{0, 1, 2}));

    // After overwriting use the ring is full: all of it is kept when it grows.
    const auto many = iota(20);
    RingBuf line(1, 4);
    line.push(many.data(), 20);
    // Overwriting left the 4-place ring full, so all 4 newest values survive the growth to 6.
    line.resize(1, 6);
    std::vector<float> kept(4);
    EXPECT_EQ(line.pickFromHead(kept.data(), 4), 4);
    EXPECT_EQ(kept, (std::vector<float>{16, 17, 18, 19}));
}

TEST(RingBuf, ResetZeroesTheRingAndItsPositions) {
    RingBuf ring(1, 4);
    const auto in = iota(3, 1);
    ring.push(in.data(), 3);
    // reset returns 0.
    EXPECT_EQ(ring.reset(), 0);
    EXPECT_EQ(ring.getHeadIndex(), 0);
    EXPECT_EQ(ring.getQueuedBufferSize(), 0);
    std::vector<float> out(4, -1.0f);
    EXPECT_EQ(ring.popFrom(out.data(), 0, 4), 4);
    EXPECT_EQ(out, std::vector<float>(4, 0.0f));
}

TEST(RingBuf, ARingOfNoValidSizeRefusesEverything) {
    // Sizes of 0, −8 and 65536·65536 give a ring of size 0.
    for (auto [capacity, block] : {std::pair{0, 8}, {-1, 8}, {65536, 65536}}) {
        RingBuf ring(capacity, block);
        EXPECT_EQ(ring.getBufferSize(), 0);
        float v = 1.0f;
        EXPECT_EQ(ring.push(&v, 1), 0);
        EXPECT_EQ(ring.pop(&v, 1), 0);
        EXPECT_EQ(ring.popFrom(&v, 0, 1), 0);
        EXPECT_EQ(ring.pickFromHead(&v, 1), 0);
    }
}

}  // namespace
}  // namespace tolv::util::fft
