/*
 * Tests for ConstantOutput, a graph node that hands out the frame it was given. process() returns
 * that same frame whether or not the node is bypassed, and setOutputBuffer() swaps it while
 * holding exactly one reference. reset() makes later process() calls return a separate frame of
 * ones with the held frame's shape. Parameter keys and sample rates are ignored.
 */
#include "filters/constant_output.h"

#include <gtest/gtest.h>

#include "graph_test_nodes.h"

namespace tolv::filters {
namespace {

using testing::monoFrame;

TEST(ConstantOutput, OutputsTheHandedFrameItselfWhetherBypassedOrNot) {
    auto first = monoFrame({1, 2});
    auto node = std::make_shared<ConstantOutput>("input", first);
    // A freshly built node reports itself bypassed, yet process() below still returns the held
    // frame.
    EXPECT_TRUE(node->isBypassed());
    EXPECT_EQ(node->process(), first);

    auto second = monoFrame({3});
    node->setOutputBuffer(second);
    EXPECT_EQ(node->process(), second);
    node->setBypassed(false);
    EXPECT_EQ(node->process(), second);
    EXPECT_EQ(node->outputBuffer(), second);

    // A null frame is accepted and simply handed back as null.
    EXPECT_EQ(ConstantOutput("empty", nullptr).outputBuffer(), nullptr);
}

TEST(ConstantOutput, KeepsExactlyOneReferenceToTheHeldFrameWhicheverWayItIsHanded) {
    auto own = monoFrame({1});
    std::shared_ptr<const basic::Frame> published = monoFrame({2});
    ConstantOutput node("input", nullptr);

    node.setOutputBuffer(own);
    node.setOutputBuffer(own);
    // Setting the same frame twice still leaves two owners, the test's pointer and the node's
    // single copy.
    EXPECT_EQ(own.use_count(), 2);
    node.setOutputBuffer(published);
    // Handing a new frame releases the old one, so its count drops back to the test's own
    // reference.
    EXPECT_EQ(own.use_count(), 1);
    EXPECT_EQ(published.use_count(), 2);
    EXPECT_EQ(node.outputBuffer(), published);
    node.setOutputBuffer(own);
    EXPECT_EQ(published.use_count(), 1);
    // outputFrame() and outputBuffer() both report the held frame.
    EXPECT_EQ(node.outputFrame(), own);
}

TEST(ConstantOutput, ResetOutputsOnesWithoutTouchingTheHeldFrame) {
    auto published = basic::Frame::create(2, 44100, 3);
    published->getRaw() = {1, 2, 3, 4, 5, 6};
    auto node = std::make_shared<ConstantOutput>("input", published);

    // reset() succeeds without writing into the published frame, as the next check confirms.
    EXPECT_TRUE(node->reset());
    EXPECT_EQ(published->getRaw(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    auto ones = node->process();
    ASSERT_TRUE(ones);
    EXPECT_NE(ones, published);
    EXPECT_EQ(ones->getChannelCount(), 2u);
    EXPECT_EQ(ones->getSamplingRate(), 44100u);
    EXPECT_EQ(ones->getBufferLength(), 3u);
    // The shape is 2 channels by 3 samples, so 6 ones.
    EXPECT_EQ(ones->getRaw(), (std::vector<float>(6, 1.0f)));

    auto empty = std::make_shared<ConstantOutput>("input", nullptr);
    EXPECT_TRUE(empty->reset());
    // With no frame held, reset() still succeeds and process() keeps returning null.
    EXPECT_EQ(empty->process(), nullptr);
}

TEST(ConstantOutput, HasNoKeysAndNoRate) {
    ConstantOutput node("input", nullptr);
    float v = 2.0f;
    EXPECT_EQ(node.setParam("gain", &v, 4), 0u);
    EXPECT_EQ(node.getParam("gain", &v), 0u);
    // An unknown key answers 0 and getParam leaves its output untouched.
    EXPECT_EQ(v, 2.0f);
    node.setSampleRate(48000);
    EXPECT_EQ(node.getSampleRate(), 0u);
}

}  // namespace
}  // namespace tolv::filters
