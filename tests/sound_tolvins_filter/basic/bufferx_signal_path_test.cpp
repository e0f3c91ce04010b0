/*
 * Tests a reblocking path around a ScaleNode, built as a stage would use it: a constant-output
 * node holds each incoming mono frame, the processing length is set through
 * "change_process_length" before the block, and process() pulls the result. Each test reads the
 * element back with getElement() or findFilter() and checks three things: how often the element
 * ran, what comes out, and when that output is delayed. Other checks cover the two named ring
 * buffers, how bypass reaches the element, which keys go to the element, and whether the parts are
 * freed.
 */
#include "basic/bufferx_signal_path.h"

#include <gtest/gtest.h>

#include "filters/constant_output.h"
#include "graph_test_nodes.h"

namespace tolv::basic {
namespace {

using testing::monoFrame;
using testing::ScaleNode;

using ReblockPath = BufferXSignalPath<ScaleNode, 256, 2>;

// A stage-like owner: the path's input is a constant-output node holding the incoming frame.
struct ReblockRig {
    std::shared_ptr<filters::ConstantOutput> input = std::make_shared<filters::ConstantOutput>("input", nullptr);
    std::shared_ptr<ReblockPath> path = std::make_shared<ReblockPath>("filter");
    ReblockRig(float gain = 2.0f) {
        input->connect(path);
        EXPECT_EQ(path->setParam("gain", &gain, 4), 4u);
    }
    // A processing length of 0 means the block's own length, so the element runs once per block
    // unless a case asks otherwise.
    std::shared_ptr<const Frame> run(std::vector<float> block, uint64_t processingLength = 0) {
        if (processingLength == 0) processingLength = block.size();
        // The path answers 8, the width of the uint64_t, whatever size is passed; the keys test
        // expects the same with a size of 1.
        EXPECT_EQ(path->setParam("change_process_length", &processingLength, 3), 8u);
        input->setOutputBuffer(monoFrame(std::move(block)));
        return path->process();
    }
};

// Takes the vector by value and returns a scaled copy, which is the expected output when the gain
// is `g`.
std::vector<float> times(std::vector<float> v, float g) {
    for (float& x : v) x *= g;
    return v;
}

TEST(BufferXSignalPath, EqualLengthsPassEveryBlockThroughWholeWithoutDelay) {
    ReblockRig rig;
    auto element = rig.path->getElement();
    // The first sample changes with each block, so a block that was repeated or delayed would not
    // match.
    for (int block = 0; block < 3; ++block) {
        std::vector<float> in{1.0f + block, 2, 3, 4, 5};
        auto out = rig.run(in);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->getRaw(), times(in, 2.0f)) << block;
        EXPECT_EQ(element->processRuns, block + 1);
    }
}

TEST(BufferXSignalPath, ElementRunsOnProcessingBlocksAndOutputKeepsTheIncomingLength) {
    struct Case {
        uint64_t processing;
        int runs;  // over the three blocks
        size_t delayBlocks;
    };
    // A length of 2 splits each 4-sample block into two runs, 3 × 2 = 6 with no delay; a length of
    // 8 has one full run from 12 samples and shifts the output by one block.
    for (const Case c : {Case{2, 6, 0}, Case{8, 1, 1}}) {
        ReblockRig rig;
        std::vector<std::vector<float>> outs;
        const std::vector<std::vector<float>> ins{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
        for (const auto& in : ins) outs.push_back(rig.run(in, c.processing)->getRaw());
        EXPECT_EQ(rig.path->getElement()->processRuns, c.runs) << c.processing;
        for (size_t b = 0; b < ins.size(); ++b) {
            // Before the element's first run: stereo silence of the incoming length.
            const auto expected =
                b < c.delayBlocks ? std::vector<float>(8, 0.0f) : times(ins[b - c.delayBlocks], 2.0f);
            EXPECT_EQ(outs[b], expected) << c.processing << " block " << b;
        }
    }
}

TEST(BufferXSignalPath, SilenceOfTheOutputShapeUntilTheElementHasRun) {
    ReblockRig rig;
    auto out = rig.run({1, 2, 3, 4}, 8);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->getChannelCount(), 2u);
    EXPECT_EQ(out->getBufferLength(), 4u);
    EXPECT_EQ(out->getRaw(), std::vector<float>(8, 0.0f));
}

TEST(BufferXSignalPath, ProcessingLengthZeroIsRefusedAndNeverHangs) {
    ReblockRig rig;
    uint64_t zero = 0;
    // Both ways of asking for 0 are refused, and the next 256-sample block still comes out doubled
    // whole in the same call.
    EXPECT_EQ(rig.path->setParam("change_process_length", &zero, 8), 0u);
    EXPECT_FALSE(rig.path->setProcessingLength(0));
    rig.input->setOutputBuffer(monoFrame(std::vector<float>(256, 1.0f)));
    auto out = rig.path->process();
    EXPECT_EQ(out->getRaw(), std::vector<float>(256, 2.0f));
}

// A 512-frame stereo block with a length of 512 should leave both rings at 1024, twice the block,
// with nothing queued after it.
TEST(BufferXSignalPath, FirstBlockSizesBothRingsToTheIncomingBlocks) {
    ReblockRig rig;
    auto stereo = Frame::create(2, 48000, 512);
    rig.input->setOutputBuffer(stereo);
    uint64_t len = 512;
    rig.path->setParam("change_process_length", &len, 8);
    rig.path->process();
    for (const char* name : {"in_buffer_x", "out_buffer_x"}) {
        auto buf = std::dynamic_pointer_cast<filters::BufferX>(rig.path->findFilter(name));
        ASSERT_TRUE(buf) << name;
        uint64_t ring = 0;
        buf->getParam("ring_buffer_size", &ring);
        EXPECT_EQ(ring, 1024u) << name;
        EXPECT_EQ(buf->getRingBuffer()->getQueuedBufferSize(), 0) << name;
    }
}

TEST(BufferXSignalPath, BypassReachesTheElementOncePerChangeAndReblockingGoesOn) {
    ReblockRig rig;
    auto element = rig.path->getElement();
    const std::vector<float> in{1, 2, 3, 4};
    // The path's bypass is handed to the element only when it changes, so turning the element back
    // on by hand survives the next bypassed block.
    rig.path->setBypassed(true);
    EXPECT_EQ(rig.run(in)->getRaw(), in);  // the element's own pass-through
    EXPECT_TRUE(element->isBypassed());
    EXPECT_EQ(element->bypassRuns, 1);

    element->setBypassed(false);  // not handed again while the path stays bypassed
    rig.run(in);
    EXPECT_FALSE(element->isBypassed());

    rig.path->setBypassed(false);
    // Once the path is active, the next run clears the element's own bypass flag and the output is
    // doubled.
    element->setBypassed(true);
    EXPECT_EQ(rig.run(in)->getRaw(), times(in, 2.0f));
    EXPECT_FALSE(element->isBypassed());
}

TEST(BufferXSignalPath, KeysOtherThanTheLengthAreTheElements) {
    ReblockPath path("filter");
    float g = 0.5f;
    uint64_t len = 64;
    EXPECT_EQ(path.setParam("change_process_length", &len, 1), 8u);
    EXPECT_EQ(path.setParam("gain", &g, 4), 4u);
    EXPECT_EQ(path.setParam("unknown", &g, 4), 0u);
    float read = 0.0f;
    EXPECT_EQ(path.getParam("gain", &read), 4u);
    EXPECT_EQ(read, 0.5f);

    // Here the same rate reaches the element on both calls; the fade path passes only a change.
    path.setSampleRate(48000);
    path.setSampleRate(48000);
    EXPECT_EQ(path.getElement()->sampleRateCalls, 2);
    EXPECT_EQ(path.getSampleRate(), 48000u);
}

TEST(BufferXSignalPath, DestroyingThePathFreesTheElementAndBothBuffers) {
    // Weak pointers only, so that ending the rig's scope is the last owner going away.
    std::weak_ptr<ScaleNode> element;
    std::weak_ptr<FilterNode> in, out;
    {
        ReblockRig rig;
        rig.run({1, 2, 3, 4});
        element = rig.path->getElement();
        in = rig.path->findFilter("in_buffer_x");
        out = rig.path->findFilter("out_buffer_x");
        ASSERT_FALSE(element.expired());
    }
    EXPECT_TRUE(element.expired());
    EXPECT_TRUE(in.expired());
    EXPECT_TRUE(out.expired());
}

}  // namespace
}  // namespace tolv::basic
