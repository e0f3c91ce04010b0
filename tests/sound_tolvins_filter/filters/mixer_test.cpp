/*
 * Tests Mixer, which sums its inputs' frames, each scaled by a weight keyed by the input's name.
 * Inputs without a weight mix at 1, and inputs without a frame are skipped. With unequal lengths,
 * the shortest count is mixed into a frame shaped like the first input in the input table. Bypass
 * hands on an input's frame, and processing after it writes into the mixer's own frame. A second
 * input with a taken name is refused.
 */
#include "filters/mixer.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "filters/constant_output.h"
#include "graph_test_nodes.h"

namespace tolv::filters {
namespace {

using basic::Frame;
using testing::monoFrame;

// The source publishes a fixed mono frame under the given name; the name is the key setParam uses
// for its weight.
std::shared_ptr<ConstantOutput> source(const std::string& name, std::vector<float> values) {
    return std::make_shared<ConstantOutput>(name, monoFrame(std::move(values)));
}

TEST(Mixer, WeightSetBeforeTheInputStaysAndOthersMixWithOne) {
    auto mixer = std::make_shared<Mixer>("mix");
    const float half = 0.5f;
    EXPECT_EQ(mixer->setParam("a", &half, 4), 4u);
    source("a", {2, 4})->connect(mixer);
    source("b", {1, 1})->connect(mixer);
    // 0.5 × {2, 4} + 1 × {1, 1} = {2, 3}.
    EXPECT_EQ(mixer->process()->getRaw(), (std::vector<float>{2, 3}));
}

TEST(Mixer, SetParamTakesAnyNameAndRefusesNonFiniteWeights) {
    Mixer mixer("mix");
    const float w = 2.0f;
    EXPECT_EQ(mixer.setParam("nobody", &w, 4), 4u);
    // Even with 8 bytes offered, one float is read and 4 is reported.
    EXPECT_EQ(mixer.setParam("nobody", &w, 8), 4u);
    const float bad = std::numeric_limits<float>::infinity();
    EXPECT_EQ(mixer.setParam("nobody", &bad, 4), 0u);
    float out = 0.0f;
    // Weights cannot be read back: getParam reports 0 bytes.
    EXPECT_EQ(mixer.getParam("nobody", &out), 0u);
    EXPECT_FALSE(mixer.reset());
    EXPECT_FALSE(mixer.canBypass());
}

TEST(Mixer, UnequalInputsMixTheShortestCountAndLeaveZerosInTheFirstInputsShape) {
    auto mixer = std::make_shared<Mixer>("mix");
    std::vector<float> longer(512, 1.0f), shorter(256, 2.0f);
    source("long", longer)->connect(mixer);
    source("short", shorter)->connect(mixer);
    auto out = mixer->process();
    // The output takes the shape of whichever input the table yields first.
    const std::string firstName = mixer->inputNodes().begin()->first;
    const size_t expectedLength = firstName == "long" ? 512 : 256;
    ASSERT_EQ(out->getBufferLength(), expectedLength);
    ASSERT_EQ(out->getRaw().size(), expectedLength);
    // The first 256 samples are 1 + 2 = 3; any samples past the shorter input stay zero.
    for (size_t i = 0; i < expectedLength; ++i) EXPECT_EQ(out->getRaw()[i], i < 256 ? 3.0f : 0.0f) << i;
}

TEST(Mixer, InputsWithoutAFrameTakeNoPart) {
    auto mixer = std::make_shared<Mixer>("mix");
    source("a", {1, 2})->connect(mixer);
    // This source has no frame, so only a's samples reach the mix.
    std::make_shared<ConstantOutput>("silent", nullptr)->connect(mixer);
    EXPECT_EQ(mixer->process()->getRaw(), (std::vector<float>{1, 2}));
}

TEST(Mixer, InputRegisteredAroundAddInputThrowsOutOfRange) {
    auto mixer = std::make_shared<Mixer>("mix");
    auto stray = source("stray", {1});
    // This registers the input through the base class's addInput instead of the mixer's own, and
    // process then throws std::out_of_range.
    mixer->basic::FilterNode::addInput(stray);
    EXPECT_THROW(mixer->process(), std::out_of_range);
}

TEST(Mixer, AfterAPassThroughBypassItMixesIntoAFrameOfItsOwn) {
    auto mixer = std::make_shared<Mixer>("mix");
    auto a = source("a", {1, 1});
    a->connect(mixer);
    const float three = 3.0f;
    mixer->setParam("a", &three, 4);
    mixer->setBypassed(true);
    EXPECT_EQ(mixer->process(), a->outputBuffer());
    mixer->setBypassed(false);
    auto out = mixer->process();
    EXPECT_NE(out, a->outputBuffer());
    // Weight 3 on a's {1, 1} gives {3, 3}, written into the mixer's own frame while a's frame
    // keeps its ones.
    EXPECT_EQ(out->getRaw(), (std::vector<float>{3, 3}));
    EXPECT_EQ(a->outputBuffer()->getRaw(), (std::vector<float>{1, 1}));
}

TEST(Mixer, ProcessingAfterABypassLeavesThePassedOnFrameAloneWhenANewFrameArrives) {
    auto mixer = std::make_shared<Mixer>("mix");
    auto a = source("a", {1, 1});
    a->connect(mixer);
    const float two = 2.0f;
    mixer->setParam("a", &two, 4);
    const Frame* own = mixer->process().get();  // nobody keeps it
    mixer->setBypassed(true);
    const auto passedOn = mixer->process();
    EXPECT_EQ(passedOn, a->outputBuffer());

    a->setOutputBuffer(monoFrame({5, 5}));  // the next block's frame
    mixer->setBypassed(false);
    // Weight 2 on the new frame {5, 5} gives {10, 10}, and the frame passed on during bypass still
    // reads {1, 1}.
    EXPECT_EQ(mixer->process()->getRaw(), (std::vector<float>{10, 10}));
    EXPECT_EQ(passedOn->getRaw(), (std::vector<float>{1, 1}));
    EXPECT_EQ(mixer->outputBuffer().get(), own);  // its own frame again, not a new allocation
}

TEST(Mixer, RefusedDuplicateNameKeepsTheFirstInput) {
    auto mixer = std::make_shared<Mixer>("mix");
    EXPECT_TRUE(source("a", {1})->connect(mixer));
    // The second input named "a" is refused, so only the first one's {1} is mixed.
    EXPECT_FALSE(source("a", {9})->connect(mixer));
    EXPECT_EQ(mixer->process()->getRaw(), (std::vector<float>{1}));
}

}  // namespace
}  // namespace tolv::filters
