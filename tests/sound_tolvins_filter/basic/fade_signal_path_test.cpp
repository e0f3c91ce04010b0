/*
 * Tests a path that puts a fader around a ScaleNode. FadeRig feeds blocks of four ones, finds the
 * element under its name with "_filter" added, sets the direction with "in_out" and a gain of 2.
 * The expected values are 0 to 2 in thirds for a fade-in and the reverse for a fade-out. A
 * steady-on block is the doubled input and a steady-off one is the element's own pass-through of
 * the ones. The tests check when fades happen and when the element runs or is bypassed. They also
 * check how keys and sample rates are split between the fader and the filter.
 */
#include "basic/fade_signal_path.h"

#include <gtest/gtest.h>

#include "filters/constant_output.h"
#include "graph_test_nodes.h"

namespace tolv::basic {
namespace {

using testing::monoFrame;
using testing::ScaleNode;

// The wrapped node doubles its input; its own bypass passes the input on. The fader's part shows in the values.
struct FadeRig {
    std::shared_ptr<filters::ConstantOutput> input =
        std::make_shared<filters::ConstantOutput>("input", monoFrame({1, 1, 1, 1}));
    std::shared_ptr<FadeSignalPath<ScaleNode>> path = std::make_shared<FadeSignalPath<ScaleNode>>("filter");
    std::shared_ptr<ScaleNode> element;

    explicit FadeRig(int32_t inOut = 0) {
        input->connect(path);
        // The element's name is the path's name with "_filter" added, as the sample-rate test also
        // shows with "p_filter".
        element = std::dynamic_pointer_cast<ScaleNode>(path->findFilter("filter_filter"));
        EXPECT_TRUE(element);
        EXPECT_EQ(path->setParam("in_out", &inOut, sizeof inOut), 4u);
        const float gain = 2.0f;
        EXPECT_EQ(path->setParam("gain", &gain, 4), 4u);
    }
    // Returns an empty vector when process() gives no frame, so the size check in expectNear fails
    // instead of dereferencing null.
    std::vector<float> block(bool bypassed) {
        path->setBypassed(bypassed);
        auto out = path->process();
        return out ? out->getRaw() : std::vector<float>{};
    }
};

// Four samples ramp in three steps of a third, so a fade from 0 to the doubled value 2 goes 0,
// 2/3, 4/3, 2.
const std::vector<float> kFadeIn{0, 2.0f / 3, 4.0f / 3, 2};
const std::vector<float> kFadeOut{2, 4.0f / 3, 2.0f / 3, 0};
const std::vector<float> kOn{2, 2, 2, 2};
const std::vector<float> kOff{1, 1, 1, 1};  // the filter's own bypass: its input

void expectNear(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " @" << i;
}

TEST(FadeSignalPath, FadesOnceOnEverySwitchAndRunsTheFilterAloneOtherwise) {
    struct Block {
        bool bypassed;
        std::vector<float> expected;
        int processRuns, bypassRuns;  // of the filter, cumulative
    };
    // in_out is set to fade in for switching on and to fade out for switching off, as the engine does.
    const Block blocks[] = {
        {false, kFadeIn, 1, 0}, {false, kOn, 2, 0}, {true, kFadeOut, 3, 0},
        {true, kOff, 3, 1},     {true, kOff, 3, 2}, {false, kFadeIn, 4, 2},
    };
    FadeRig rig;
    for (size_t b = 0; b < std::size(blocks); ++b) {
        const int32_t dir = blocks[b].bypassed ? 1 : 0;
        rig.path->setParam("in_out", &dir, sizeof dir);
        expectNear(rig.block(blocks[b].bypassed), blocks[b].expected, "block " + std::to_string(b));
        EXPECT_EQ(rig.element->processRuns, blocks[b].processRuns) << b;
        EXPECT_EQ(rig.element->bypassRuns, blocks[b].bypassRuns) << b;
    }
}

TEST(FadeSignalPath, FilterAskingForBypassIsFadedOutOnceThenPassedThrough) {
    FadeRig rig;
    rig.block(false);
    rig.element->asksForBypass = true;
    const int32_t out = 1;
    rig.path->setParam("in_out", &out, sizeof out);
    // The filter is not flagged, but it asks for bypass: its own pass-through is what the fader ramps down.
    expectNear(rig.block(false), {1, 2.0f / 3, 1.0f / 3, 0}, "switch off");
    expectNear(rig.block(false), kOff, "steady off");
    rig.element->asksForBypass = false;
    const int32_t in = 0;
    rig.path->setParam("in_out", &in, sizeof in);
    expectNear(rig.block(false), kFadeIn, "switch on");
}

TEST(FadeSignalPath, DisabledFilterIsAlwaysBypassedAndItsFadeStateFrozen) {
    FadeRig rig;
    rig.block(false);  // switched on: the fade state is "on"
    rig.path->setEnable(false);
    // Whatever the bypass flag, a disabled path gives the pass-through, and switching back on
    // while the fade state is "on" gives kOn with no ramp.
    for (bool bypassed : {false, true, false}) {
        expectNear(rig.block(bypassed), kOff, bypassed ? "disabled, bypassed" : "disabled, active");
        EXPECT_TRUE(rig.element->isBypassed());
    }
    rig.path->setEnable(true);
    expectNear(rig.block(false), kOn, "re-enabled while on: no transition");
}

TEST(FadeSignalPath, TransitionBeforeAnyDirectionIsSilent) {
    auto input = std::make_shared<filters::ConstantOutput>("input", monoFrame({1, 1, 1}));
    auto path = std::make_shared<FadeSignalPath<ScaleNode>>("filter");
    input->connect(path);
    // Before any "in_out" the first block is silent and the second passes the ones unchanged.
    EXPECT_EQ(path->process()->getRaw(), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(path->process()->getRaw(), (std::vector<float>{1, 1, 1}));
}

TEST(FadeSignalPath, InOutGoesToTheFaderAndEverythingElseToTheFilter) {
    FadeSignalPath<ScaleNode> path("p");
    const int32_t dir = 1;
    EXPECT_EQ(path.setParam("in_out", &dir, 8), 8u);  // the fader answers with the size argument
    int32_t read = 7;
    // The fader handles only setParam for "in_out", so the read comes from the filter, which
    // returns 0 and leaves `read` at 7.
    EXPECT_EQ(path.getParam("in_out", &read), 0u);  // the filter knows no such key
    EXPECT_EQ(read, 7);
    const float gain = 3.0f;
    EXPECT_EQ(path.setParam("gain", &gain, 4), 4u);
    float g = 0.0f;
    EXPECT_EQ(path.getParam("gain", &g), 4u);
    EXPECT_EQ(g, 3.0f);
    EXPECT_EQ(path.setParam("other", &gain, 4), 0u);
}

TEST(FadeSignalPath, SampleRateReachesOnlyTheFilterAndOnlyOnAChange) {
    FadeSignalPath<ScaleNode> path("p");
    auto element = std::dynamic_pointer_cast<ScaleNode>(path.findFilter("p_filter"));
    ASSERT_TRUE(element);
    path.setSampleRate(44100);
    path.setSampleRate(44100);
    // The second call with the same rate does not reach the filter, and the fader's rate stays 0.
    EXPECT_EQ(element->sampleRateCalls, 1);
    EXPECT_EQ(element->getSampleRate(), 44100u);
    EXPECT_EQ(path.findFilter("fader")->getSampleRate(), 0u);
}

}  // namespace
}  // namespace tolv::basic
