/*
 * Tests the float ring buffer `RingBufX`, the two conditions that decide when a `BufferX` may hand
 * on a block, and `BufferX` itself. `RingBufX` moves blocks whole: a push or pop that does not fit
 * moves nothing and returns 0. It also tells a full ring from an empty one even when head and tail
 * meet. `BufferRig` wires a `ConstantOutput` into a `BufferX` and records every block the buffer
 * hands to its receiver. Each `feed` must set the source frame, then call `acquireBuffer` to queue
 * it, then call `process` to pop blocks.
 */
#include "filters/bufferx.h"

#include <gtest/gtest.h>

#include <numeric>

#include "filters/bufferx_condition.h"
#include "filters/constant_output.h"
#include "graph_test_nodes.h"

namespace tolv::filters {
namespace {

using basic::Frame;
using testing::monoFrame;

// Gives n consecutive floats starting at `from`; for example, ramp(3, 7) is 7, 8, 9.
std::vector<float> ramp(int n, float from = 1.0f) {
    std::vector<float> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// After six floats, only two slots are free, so the three-float push is refused whole. Two floats
// then fill the ring and bring head back to 0, level with tail.
TEST(RingBufX, FullAndEmptyAreToldApartAndBlocksMoveWhole) {
    RingBufX ring(8, 1);
    auto six = ramp(6);
    ASSERT_EQ(ring.push(six.data(), 6), 6);
    EXPECT_EQ(ring.getHead(), 6);
    EXPECT_EQ(ring.getTail(), 0);

    auto more = ramp(3, 7.0f);
    EXPECT_EQ(ring.push(more.data(), 3), 0);
    EXPECT_EQ(ring.getQueuedBufferSize(), 6);
    EXPECT_EQ(ring.push(more.data(), 2), 2);
    EXPECT_EQ(ring.getHead(), 0);
    EXPECT_EQ(ring.getTail(), 0);
    EXPECT_EQ(ring.push(more.data(), 1), 0);  // full, not empty

    std::vector<float> out(8, -1.0f);
    // Asking for 9 floats when 8 are queued pops nothing and leaves `out` untouched.
    EXPECT_EQ(ring.pop(out.data(), 9), 0);
    EXPECT_EQ(out, std::vector<float>(8, -1.0f));
    EXPECT_EQ(ring.pop(out.data(), 8), 8);
    EXPECT_EQ(out, ramp(8));
    EXPECT_EQ(ring.pop(out.data(), 1), 0);  // empty again
}

// Popping 3 of 1..4 leaves 4 queued at index 3. Then 10, 11 and 12 land at indices 4, 0 and 1, and
// the pop must still read them in write order.
TEST(RingBufX, PopAcrossTheEndReturnsWriteOrder) {
    RingBufX ring(5, 1);
    std::vector<float> scratch(5);
    auto first = ramp(4);
    ring.push(first.data(), 4);
    ring.pop(scratch.data(), 3);
    auto second = ramp(3, 10.0f);
    ASSERT_EQ(ring.push(second.data(), 3), 3);  // wraps
    std::vector<float> out(4);
    ASSERT_EQ(ring.pop(out.data(), 4), 4);
    EXPECT_EQ(out, (std::vector<float>{4, 10, 11, 12}));
}

TEST(RingBufX, ResizeKeepsTheQueuedFloatsInOrder) {
    RingBufX ring(4, 1);
    std::vector<float> scratch(4);
    auto a = ramp(3);
    ring.push(a.data(), 3);
    ring.pop(scratch.data(), 2);
    auto b = ramp(3, 4.0f);
    ring.push(b.data(), 3);  // queued 3, 4, 5, 6 across the end

    // Resizing keeps the four queued floats 3..6 ahead of the six pushed afterwards, so the pop
    // reads 3..12.
    EXPECT_EQ(ring.resize(4, 2), 0);
    EXPECT_EQ(ring.getBufferSize(), 10);
    EXPECT_EQ(ring.getQueuedBufferSize(), 4);
    auto c = ramp(6, 7.0f);
    EXPECT_EQ(ring.push(c.data(), 6), 6);
    std::vector<float> out(10);
    ASSERT_EQ(ring.pop(out.data(), 10), 10);
    EXPECT_EQ(out, ramp(10, 3.0f));

    // A zero or negative argument is refused with -1 and leaves the size unchanged.
    EXPECT_EQ(ring.resize(0, 0), -1);
    EXPECT_EQ(ring.resize(-3, 4), -1);
    EXPECT_EQ(ring.getBufferSize(), 10);
}

// Indices wrap into 0..length-1 from either side, so -9 and 15 both give 7 when the length is 8. A
// zero or negative length gives 0.
TEST(RingBufX, CircIndexWrapsIntoRange) {
    struct Case {
        int index, length, expected;
    };
    for (const Case c : {Case{-9, 8, 7}, Case{0, 8, 0}, Case{15, 8, 7}, Case{8, 8, 0}, Case{-1, 8, 7}, Case{5, 0, 0},
                         Case{5, -2, 0}}) {
        EXPECT_EQ(RingBufX::circIndex(c.index, c.length), c.expected) << c.index << " " << c.length;
    }
}

// The cases show the rule. For 256->384 with no output frame yet, 640 (256 + 384) floats must be
// queued; once a frame exists, 384 suffice. For 256->512, 512 suffice. An input size of 0, or one
// larger than the output, needs just the output size.
TEST(BufferXCondition, InputSideHoldsBackOneBlockOnlyBeforeTheFirstUnevenOutput) {
    InBufferXCondition cond;
    const auto someFrame = Frame::create(1, 48000, 384);
    struct Case {
        std::shared_ptr<Frame> output;
        size_t in, out, queued;
        bool expected;
    };
    const Case cases[] = {
        {nullptr, 256, 384, 639, false},  {nullptr, 256, 384, 640, true},  {someFrame, 256, 384, 383, false},
        {someFrame, 256, 384, 384, true}, {nullptr, 256, 512, 511, false}, {nullptr, 256, 512, 512, true},
        {nullptr, 0, 4, 4, true},         {nullptr, 512, 256, 256, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cond.canPop(c.output, c.queued, c.in, c.out), c.expected)
            << c.in << "->" << c.out << " queued " << c.queued << (c.output ? " (has frame)" : "");
    }
}

// The answer alternates on each call, whatever the arguments.
TEST(BufferXCondition, OutputSideAnswersYesThenNo) {
    OutBufferXCondition cond;
    std::vector<bool> answers;
    for (int i = 0; i < 4; ++i) answers.push_back(cond.canPop(nullptr, 0, 1, 1));
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false}));
}

// Reads a size parameter and expects `getParam` to report 8 bytes written.
size_t sizeParam(const BufferX& buf, const std::string& key) {
    uint64_t v = 0;
    EXPECT_EQ(buf.getParam(key, &v), 8u) << key;
    return v;
}

// Setting the same output size returns the size passed (3) and leaves the ring at 1024 floats.
// Output 128 makes `ring_buffer_size` 256 and the ring 1280 floats; output 1024 makes them 1024
// and 5120.
TEST(BufferX, OutputSizeRegrowsTheRingOnlyForLargerBlocks) {
    BufferX buf("b", 256, 256);
    EXPECT_EQ(buf.getRingBuffer()->getBufferSize(), 1024);
    uint64_t same = 256;
    EXPECT_EQ(buf.setParam("output_size", &same, 3), 3u);
    EXPECT_EQ(buf.getRingBuffer()->getBufferSize(), 1024);

    uint64_t smaller = 128;
    EXPECT_EQ(buf.setParam("output_size", &smaller, 8), 8u);
    EXPECT_EQ(sizeParam(buf, "output_size"), 128u);
    EXPECT_EQ(sizeParam(buf, "ring_buffer_size"), 256u);
    EXPECT_EQ(buf.getRingBuffer()->getBufferSize(), 1280);

    uint64_t larger = 1024;
    EXPECT_EQ(buf.setParam("output_size", &larger, 8), 8u);
    EXPECT_EQ(sizeParam(buf, "ring_buffer_size"), 1024u);
    EXPECT_EQ(buf.getRingBuffer()->getBufferSize(), 5120);
    EXPECT_EQ(sizeParam(buf, "input_size"), 256u);

    // A zero or oversized output size is refused with 0 and keeps 1024. `input_size` cannot be
    // set, and the unknown key "size" reads as 0.
    for (uint64_t refused : {uint64_t{0}, uint64_t{1} << 40}) {
        EXPECT_EQ(buf.setParam("output_size", &refused, 8), 0u) << refused;
    }
    EXPECT_EQ(sizeParam(buf, "output_size"), 1024u);
    EXPECT_EQ(buf.setParam("input_size", &larger, 8), 0u);
    uint64_t v = 0;
    EXPECT_EQ(buf.getParam("size", &v), 0u);
}

// The receiver's `update` copies the buffer's current output frame each time it is called, so
// `blocks` lists the hand-ons in order.
struct BufferRig {
    std::shared_ptr<ConstantOutput> source = std::make_shared<ConstantOutput>("source", nullptr);
    std::shared_ptr<BufferX> buf;
    std::vector<std::vector<float>> blocks;  // what the receiver saw

    struct Tap : basic::Receiver {
        BufferRig* rig;
        void update() override { rig->blocks.push_back(rig->buf->outputBuffer()->getRaw()); }
    };
    std::shared_ptr<Tap> tap = std::make_shared<Tap>();

    // The tap's back pointer is set before the tap is added as a receiver, so every `update` can
    // reach `blocks`.
    BufferRig(size_t in, size_t out, std::shared_ptr<BufferXCondition> cond) {
        buf = std::make_shared<BufferX>("buf", in, out);
        buf->setCondition(std::move(cond));
        source->connect(buf);
        tap->rig = this;
        buf->addReceiver(tap);
    }
    void feed(std::vector<float> values) {
        source->setOutputBuffer(monoFrame(std::move(values)));
        buf->acquireBuffer();
        buf->process();
    }
};

// With 4 in and 6 out, the first output waits for 10 queued floats. So after 8 nothing comes, and
// the third block (12 floats) releases two blocks of 6.
TEST(BufferX, InputSideCutsTheStreamIntoOutputBlocks) {
    BufferRig rig(4, 6, std::make_shared<InBufferXCondition>());
    rig.feed({1, 2, 3, 4});
    EXPECT_TRUE(rig.blocks.empty());
    rig.feed({5, 6, 7, 8});
    ASSERT_EQ(rig.blocks.size(), 0u);  // the first uneven block waits for one more input block
    rig.feed({9, 10, 11, 12});
    ASSERT_EQ(rig.blocks.size(), 2u);
    EXPECT_EQ(rig.blocks[0], (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rig.blocks[1], (std::vector<float>{7, 8, 9, 10, 11, 12}));
}

// A second `process` with nothing queued still hands on one block, filled with zeros.
TEST(BufferX, OutputSideGivesOneBlockPerRunAndSilenceWhenShort) {
    BufferRig rig(4, 4, std::make_shared<OutBufferXCondition>());
    rig.feed({1, 2, 3, 4});
    rig.buf->process();  // nothing more queued
    ASSERT_EQ(rig.blocks.size(), 2u);
    EXPECT_EQ(rig.blocks[0], (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(rig.blocks[1], (std::vector<float>{0, 0, 0, 0}));
    rig.feed({5, 6, 7, 8});
    ASSERT_EQ(rig.blocks.size(), 3u);
    EXPECT_EQ(rig.blocks[2], (std::vector<float>{5, 6, 7, 8}));
}

// The eight-float input arrives with two floats already queued, and the ring regrows to at least
// 40. Two blocks come out, and 9 and 10 stay queued.
TEST(BufferX, AdoptingALargerInputKeepsWhatIsQueued) {
    BufferRig rig(2, 4, std::make_shared<InBufferXCondition>());
    rig.feed({1, 2});
    rig.feed({3, 4, 5, 6, 7, 8, 9, 10});  // regrows the ring with two floats queued
    EXPECT_GE(rig.buf->getRingBuffer()->getBufferSize(), 40);
    ASSERT_EQ(rig.blocks.size(), 2u);
    EXPECT_EQ(rig.blocks[0], (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(rig.blocks[1], (std::vector<float>{5, 6, 7, 8}));
    EXPECT_EQ(rig.buf->getRingBuffer()->getQueuedBufferSize(), 2);
}

// Even with a condition that never says no, `process` stops; its last hand-on is a block of zeros.
TEST(BufferX, ConditionThatNeverSaysNoStillEnds) {
    struct Always : BufferXCondition {
        bool canPop(const std::shared_ptr<Frame>&, size_t, size_t, size_t) override { return true; }
    };
    BufferRig rig(2, 2, std::make_shared<Always>());
    rig.feed({1, 2, 3, 4});
    ASSERT_FALSE(rig.blocks.empty());
    EXPECT_EQ(rig.blocks[0], (std::vector<float>{1, 2}));
    EXPECT_EQ(rig.blocks[1], (std::vector<float>{3, 4}));
    EXPECT_EQ(rig.blocks.back(), (std::vector<float>{0, 0}));
}

// Without a condition, the two acquired floats are queued but `process` hands on nothing. After
// `reset`, the output frame is gone.
TEST(BufferX, WithoutAConditionHandsOnNothingAndResetDropsTheFrame) {
    auto source = std::make_shared<ConstantOutput>("source", monoFrame({1, 2}));
    auto buf = std::make_shared<BufferX>("buf", 2, 2);
    source->connect(buf);
    EXPECT_EQ(buf->acquireBuffer(), 2u);
    EXPECT_EQ(buf->process(), nullptr);
    buf->setCondition(std::make_shared<InBufferXCondition>());
    EXPECT_NE(buf->process(), nullptr);
    EXPECT_TRUE(buf->reset());
    EXPECT_EQ(buf->outputBuffer(), nullptr);
    // A bypassed buffer passes its input frame on.
    buf->setBypassed(true);
    EXPECT_EQ(buf->process(), source->outputBuffer());
}

// With no source connected, or a source whose frame is null, `acquireBuffer` queues nothing and
// returns 0.
TEST(BufferX, WithoutAnInputFrameNothingIsPushed) {
    BufferX buf("buf", 4, 4);
    EXPECT_EQ(buf.acquireBuffer(), 0u);
    auto source = std::make_shared<ConstantOutput>("source", nullptr);
    auto fed = std::make_shared<BufferX>("fed", 4, 4);
    source->connect(fed);
    EXPECT_EQ(fed->acquireBuffer(), 0u);
}

}  // namespace
}  // namespace tolv::filters
