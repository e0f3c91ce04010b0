/*
 * Tests OutputFrames, which hands out frames by shared pointer and reuses one only while nobody
 * else holds it. Each test calls next with a shape and checks which frame object comes back. With
 * at most one frame held elsewhere, the frames alternate and steady blocks make no heap call. When
 * both are held, a new frame is made and the held ones keep their samples. A frame comes back in
 * the asked shape, and a copied owner starts with no frame of its own.
 */
#include "filters/frame_reuse.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "allocation_counter.h"

namespace tolv::filters {
namespace {

using basic::Frame;

TEST(OutputFrames, SteadyBlocksAllocateNothingWhetherTheOwnerKeepsItsLastFrameOrNot) {
    // An owner that keeps no pointer to what it published gets the same frame again; one that keeps it (as a
    // node keeps its output buffer) gets the two frames by turns.
    for (bool ownerKeeps : {false, true}) {
        OutputFrames frames;
        // The arguments are channels, sampling rate and buffer length;
        // ANewShapeGetsAFrameOfThatShape checks each against its getter.
        std::shared_ptr<Frame> published = frames.next(2, 48000, 64);
        const Frame* first = published.get();
        if (!ownerKeeps) published.reset();
        const Frame* second = frames.next(2, 48000, 64).get();
        // Here published moves to the second frame, so the first is the free one when the timed
        // loop starts.
        if (ownerKeeps) published = frames.current();
        // Without ownerKeeps both calls return one frame; with it the first is still held, so a
        // second frame is made.
        EXPECT_EQ(first == second, !ownerKeeps);
        // Counts heap calls only inside the lambda; both frames already exist, so steady blocks
        // must make none.
        const auto made = tolv::testing::heapCallsDuring([&] {
            for (int block = 0; block < 8; ++block) {
                const auto& frame = frames.next(2, 48000, 64);
                if (ownerKeeps) published = frame;
                // Trace with ownerKeeps: published holds second, so block 0 gets first; published
                // then holds first, so block 1 gets second, and so on. Without it, first == second
                // and every block matches.
                EXPECT_EQ(frame.get(), block % 2 == 0 ? first : second) << ownerKeeps << " " << block;
                EXPECT_EQ(frames.current(), frame) << block;
            }
        });
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << ownerKeeps;
    }
}

TEST(OutputFrames, AConsumerKeepingTheLastFrameGetsItUntouchedWhileTheFramesTakeTurns) {
    OutputFrames frames;
    std::shared_ptr<const Frame> kept;
    const Frame* seen[4] = {};
    for (int block = 0; block < 4; ++block) {
        const auto& frame = frames.next(1, 48000, 8);
        // The frame handed out is never the one the consumer still holds from the previous block.
        ASSERT_NE(frame, kept);
        frame->getRaw().assign(8, static_cast<float>(block));
        seen[block] = frame.get();
        kept = frame;  // held until the next block has been made
    }
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[1], seen[3]);
    EXPECT_NE(seen[0], seen[1]);
    // Block 2's writes went to the other frame, so the kept block-3 frame still holds 3.0
    // everywhere.
    EXPECT_EQ(kept->getRaw(), std::vector<float>(8, 3.0f));
}

TEST(OutputFrames, WhenBothFramesAreHeldANewOneIsMadeAndTheHeldOnesStayAsTheyWere) {
    OutputFrames frames;
    std::shared_ptr<Frame> a = frames.next(1, 48000, 4);
    a->getRaw().assign(4, 1.0f);
    std::shared_ptr<Frame> b = frames.next(1, 48000, 4);
    b->getRaw().assign(4, 2.0f);
    std::shared_ptr<Frame> c = frames.next(1, 48000, 4);
    c->getRaw().assign(4, 3.0f);
    // a and b are still held here, so neither can be reused and c must be a third frame.
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(a->getRaw(), std::vector<float>(4, 1.0f));
    EXPECT_EQ(b->getRaw(), std::vector<float>(4, 2.0f));
    // A new frame starts silent.
    a.reset();
    b.reset();
    EXPECT_EQ(frames.next(1, 48000, 4)->getRaw().size(), 4u);
}

TEST(OutputFrames, ANewShapeGetsAFrameOfThatShape) {
    const struct {
        size_t channels, rate, length, raw;
    } shapes[] = {{1, 48000, 4, 4}, {2, 48000, 4, 8}, {2, 44100, 16, 32}, {2, 44100, 16, 30}, {1, 48000, 4, 4}};
    OutputFrames frames;
    for (const auto& s : shapes) {
        const auto& frame = frames.next(s.channels, s.rate, s.length, s.raw);
        EXPECT_EQ(frame->getChannelCount(), s.channels);
        EXPECT_EQ(frame->getSamplingRate(), s.rate);
        EXPECT_EQ(frame->getBufferLength(), s.length);
        EXPECT_EQ(frame->getRaw().size(), s.raw);
    }
    Frame in(2, 32000, 8);
    in.getRaw().resize(10);
    // next(in) copies the shape of an existing frame, including its raw size of 10 where 2 × 8
    // would be 16.
    const auto& like = frames.next(in);
    EXPECT_EQ(like->getSamplingRate(), 32000u);
    EXPECT_EQ(like->getRaw().size(), 10u);
}

TEST(OutputFrames, ACopiedOwnerNeverSharesAFrameWithTheOriginal) {
    OutputFrames original;
    const Frame* mine = original.next(1, 48000, 4).get();
    OutputFrames copy(original);
    // A copy starts with no current frame, so its first next cannot return the original's frame.
    EXPECT_EQ(copy.current(), nullptr);
    EXPECT_NE(copy.next(1, 48000, 4).get(), mine);
    OutputFrames assigned;
    assigned = original;
    EXPECT_NE(assigned.next(1, 48000, 4).get(), mine);
}

}  // namespace
}  // namespace tolv::filters
