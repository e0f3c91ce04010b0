/*
 * Tests for the Fader node, which multiplies each channel block of its last-connected input by the
 * same ramp. With in_out 1 the ramp falls from 1 to 0, and with 0 it rises from 0 to 1, in steps
 * of 1/(n-1) over n samples. Before any direction is set the output is silent. Bypassed, it
 * returns the input frame itself.
 */
#include "filters/fader.h"

#include <gtest/gtest.h>

#include "filters/constant_output.h"
#include "graph_test_nodes.h"

namespace tolv::filters {
namespace {

using basic::Frame;
using testing::monoFrame;

// All samples are 1, so each output sample equals the weight applied to it.
std::shared_ptr<Frame> planarOnes(size_t channels, size_t length) {
    auto f = Frame::create(channels, 48000, length);
    std::fill(f->getRaw().begin(), f->getRaw().end(), 1.0f);
    return f;
}

TEST(Fader, WeightsEveryChannelBlockWithTheSameRamp) {
    struct Case {
        int32_t inOut;
        std::vector<float> perChannel;
    };
    // For 4 samples per channel the weights are i/3: 1, 2/3, 1/3, 0 when fading out, and the
    // reverse when fading in.
    for (const Case& c : {Case{1, {1, 2.0f / 3, 1.0f / 3, 0}}, Case{0, {0, 1.0f / 3, 2.0f / 3, 1}}}) {
        auto source = std::make_shared<ConstantOutput>("source", planarOnes(2, 4));
        auto fader = std::make_shared<Fader>("fader");
        source->connect(fader);
        EXPECT_EQ(fader->setParam("in_out", &c.inOut, sizeof c.inOut), 4u);
        for (int block = 0; block < 2; ++block) {  // the same ramp every block
            auto out = fader->process();
            ASSERT_EQ(out->getRaw().size(), 8u);
            for (size_t i = 0; i < 8; ++i) {
                // The frame is planar, so i % 4 is the position within each channel's block of 4.
                EXPECT_NEAR(out->getRaw()[i], c.perChannel[i % 4], 1e-6f) << c.inOut << " @" << i;
            }
        }
    }
}

TEST(Fader, InOutReturnsTheSizeArgumentAndOtherKeysNothing) {
    Fader fader("fader");
    int32_t v = 1;
    EXPECT_EQ(fader.setParam("in_out", &v, 4), 4u);
    // in_out answers with whatever size was passed, 8 included.
    EXPECT_EQ(fader.setParam("in_out", &v, 8), 8u);
    EXPECT_EQ(fader.setParam("gain", &v, 4), 0u);
    EXPECT_EQ(fader.getParam("in_out", &v), 0u);
    // reset() reports failure.
    EXPECT_FALSE(fader.reset());
}

TEST(Fader, BeforeAnyDirectionIsSetTheBlockIsSilent) {
    auto source = std::make_shared<ConstantOutput>("source", planarOnes(1, 3));
    auto fader = std::make_shared<Fader>("fader");
    source->connect(fader);
    EXPECT_EQ(fader->process()->getRaw(), (std::vector<float>{0, 0, 0}));
}

TEST(Fader, FadesTheInputAddedLastAndPassesItOnWhenBypassed) {
    auto a = std::make_shared<ConstantOutput>("a", monoFrame({1, 1}));
    auto b = std::make_shared<ConstantOutput>("b", monoFrame({4, 4}));
    auto fader = std::make_shared<Fader>("fader");
    a->connect(fader);
    b->connect(fader);
    int32_t in = 0;
    fader->setParam("in_out", &in, 4);
    auto out = fader->process();
    // Only b, the input connected last, is faded: a rise over 2 samples weights its 4s by 0 and 1.
    EXPECT_EQ(out->getRaw(), (std::vector<float>{0, 4}));
    // Fading writes to a new frame and leaves the input's samples as they were.
    EXPECT_EQ(b->outputBuffer()->getRaw(), (std::vector<float>{4, 4}));

    fader->setBypassed(true);
    // Bypassed, the input's own frame is passed on.
    EXPECT_EQ(fader->process(), b->outputBuffer());
    // Processing after a pass-through bypass makes a frame of its own again.
    fader->setBypassed(false);
    EXPECT_NE(fader->process(), b->outputBuffer());
    EXPECT_EQ(b->outputBuffer()->getRaw(), (std::vector<float>{4, 4}));
}

TEST(Fader, OneSampleBlockGetsTheStartWeight) {
    auto source = std::make_shared<ConstantOutput>("source", monoFrame({2}));
    auto fader = std::make_shared<Fader>("fader");
    source->connect(fader);
    int32_t out = 1;
    fader->setParam("in_out", &out, 4);
    // A single sample gets the start weight, which is 1 when fading out.
    EXPECT_EQ(fader->process()->getRaw(), (std::vector<float>{2}));
}

}  // namespace
}  // namespace tolv::filters
