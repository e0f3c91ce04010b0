/*
 * Tests GainFilter through a rig of a constant source wired into the filter. When the gain
 * changes, each block ramps linearly from the gain last used to the new one. An unset gain gives
 * silence. The first block, and the first block after a bypass, ramp from 0. A bypassed block
 * hands on the input frame itself. runInto writes the same bits as process and leaves the filter
 * in the same state. The filter reuses two output frames in turn and follows changes of input
 * shape. It refuses unknown keys and non-finite gains.
 */
#include "filters/gain_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filters/constant_output.h"
#include "graph_test_nodes.h"

namespace tolv::filters {
namespace {

using basic::Frame;
using testing::monoFrame;

// The source starts with no frame; run publishes the frame for each block before processing.
struct GainRig {
    std::shared_ptr<ConstantOutput> source = std::make_shared<ConstantOutput>("source", nullptr);
    std::shared_ptr<GainFilter> gain = std::make_shared<GainFilter>("gain");
    GainRig() { source->connect(gain); }
    // Accepted gains report 4 bytes read; a refused one reports 0 and fails the check.
    void setGain(float g) { EXPECT_EQ(gain->setParam("gain", &g, sizeof g), 4u); }
    std::vector<float> run(const std::shared_ptr<const Frame>& in, bool bypass = false) {
        source->setOutputBuffer(in);
        gain->setBypassed(bypass);
        auto out = gain->process();
        // A null output from process becomes an empty vector, so a length check catches it.
        return out ? out->getRaw() : std::vector<float>{};
    }
};

TEST(GainFilter, RampsOnlyWhenTheGainChangesAndFadesInAfterBypass) {
    const auto ones = monoFrame({1, 1, 1, 1});
    struct Step {
        const char* what;
        float gain;  // NaN: leave unset
        bool bypass;
        std::vector<float> expected;
    };
    const float unset = std::numeric_limits<float>::quiet_NaN();
    const Step steps[] = {
        {"never set gives silence", unset, false, {0, 0, 0, 0}},
        {"first block ramps from 0", 1.0f, false, {0, 1.0f / 3, 2.0f / 3, 1}},
        {"unchanged gain passes through", 1.0f, false, {1, 1, 1, 1}},
        {"new gain ramps from the old", 0.5f, false, {1, 1 - 0.5f / 3, 1 - 1.0f / 3, 0.5f}},
        {"steady gain scales exactly", 0.5f, false, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"bypass passes the input", 0.5f, true, {1, 1, 1, 1}},
        {"after bypass fades in again", 0.5f, false, {0, 0.5f / 3, 1.0f / 3, 0.5f}},
    };
    GainRig rig;
    for (const Step& s : steps) {
        // A NaN gain skips setGain, which is how the first step runs with the gain never set.
        if (!std::isnan(s.gain)) rig.setGain(s.gain);
        const auto out = rig.run(ones, s.bypass);
        ASSERT_EQ(out.size(), s.expected.size()) << s.what;
        // Ramps are reached with float division (1/3, 2/3), so values are compared within 1e-6.
        for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], s.expected[i], 1e-6f) << s.what << " @" << i;
    }
}

TEST(GainFilter, RampAppliesOneGainPerSampleFrameToEveryChannel) {
    GainRig rig;
    rig.setGain(3.0f);
    auto stereo = Frame::create(2, 48000, 4);
    stereo->getRaw() = {1, -1, 1, -1, 1, -1, 1, -1};
    // The ramp 0→3 over four sample frames gives gains 0, 1, 2, 3. Both channels of a frame share
    // one gain, so L=1, R=-1 becomes 0,0, 1,-1, 2,-2, 3,-3.
    EXPECT_EQ(rig.run(stereo), (std::vector<float>{0, 0, 1, -1, 2, -2, 3, -3}));

    // The next ramp rewrites every value: nothing of the previous block survives.
    rig.setGain(1.0f);
    auto next = Frame::create(2, 48000, 4);
    next->getRaw() = {2, 4, 2, 4, 2, 4, 2, 4};
    const auto out = rig.run(next);
    // The ramp 3→1 over four frames steps by -2/3: 3, 7/3, 5/3, 1. The left input 2 and right
    // input 4 are each scaled by these.
    const float g[] = {3, 3 - 2.0f / 3, 3 - 4.0f / 3, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[2 * i], 2 * g[i], 1e-5f) << i;
        EXPECT_NEAR(out[2 * i + 1], 4 * g[i], 1e-5f) << i;
    }
}

TEST(GainFilter, RunningIntoAnOwnersBufferGivesTheSamplesAndStateOfAProcessedBlock) {
    // One filter processes frames, the other writes the same blocks into a buffer of its owner; through ramps,
    // steady gains and a bypass, both give the same bits, and a processed block after each step agrees too.
    struct Step {
        float gain;
        size_t length;
        bool bypass;
    };
    // Steps cover ramps and repeated gains, block lengths of 1 and 7, a negative, a zero and a
    // tiny gain, and a bypass, so the state carried between blocks is compared in each case.
    const Step steps[] = {{0.7f, 256, false}, {0.7f, 256, false}, {0.3f, 256, false}, {-1.5f, 7, false},
                          {-1.5f, 1, false},  {2.0f, 1, false},   {2.0f, 64, true},   {2.0f, 64, false},
                          {0.0f, 100, false}, {1e-30f, 1024, false}};
    GainRig framed;
    GainRig inline_;
    uint32_t seed = 1;
    for (const Step& s : steps) {
        std::vector<float> x(s.length);
        for (float& v : x) {
            // A fixed linear congruential generator makes the input the same on every run. Its top
            // 24 bits divided by 2^24, minus 0.5, give samples in [-0.5, 0.5).
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        }
        framed.setGain(s.gain);
        inline_.setGain(s.gain);
        const auto want = framed.run(monoFrame(x), s.bypass);
        if (s.bypass) {
            // The inline filter goes through the same bypassed process, so the following step
            // fades in for both filters.
            inline_.run(monoFrame(x), true);
            continue;
        }
        // Prefilling with 99 makes any sample runInto leaves unwritten show up as a mismatch.
        std::vector<float> y(s.length, 99.0f);
        // The previous step may have left it bypassed; runInto is compared for the unbypassed path
        // only.
        inline_.gain->setBypassed(false);
        inline_.gain->runInto(x.data(), y.data(), y.size());
        // The compare is exact, not within a tolerance: both paths must give the same bits.
        ASSERT_EQ(y, want) << s.gain << " over " << s.length;
    }
    const std::vector<float> probe(16, 1.0f);
    framed.setGain(5.0f);
    inline_.setGain(5.0f);
    // After all steps, one more block ramping to 5 must agree too, so the ramp state left by
    // runInto matches that of process.
    EXPECT_EQ(inline_.run(monoFrame(probe)), framed.run(monoFrame(probe)));
}

TEST(GainFilter, NeverWritesIntoTheFrameItPassedOnWhileBypassed) {
    GainRig rig;
    rig.setGain(2.0f);
    auto in = monoFrame({1, 1, 1});
    rig.source->setOutputBuffer(in);
    rig.gain->setBypassed(true);
    // While bypassed, process returns the source's frame itself, not a copy.
    EXPECT_EQ(rig.gain->process(), in);

    rig.gain->setBypassed(false);
    auto out = rig.gain->process();
    EXPECT_NE(out, in);
    EXPECT_EQ(in->getRaw(), (std::vector<float>{1, 1, 1}));
    // The gain was never applied before, so this block ramps from 0 to 2 over three samples: 0, 1,
    // 2. It writes into its own frame, and in keeps its ones.
    EXPECT_EQ(out->getRaw(), (std::vector<float>{0, 1, 2}));
}

TEST(GainFilter, KeepsItsOwnOutputFramesAcrossBlocksUntilReset) {
    GainRig rig;
    rig.setGain(1.0f);
    rig.source->setOutputBuffer(monoFrame({1, 1}));
    auto first = rig.gain->process();
    // The frame handed on last is still held (here, and as the node's output): the other one of its own is taken.
    const Frame* second = rig.gain->process().get();
    EXPECT_NE(second, first.get());
    const Frame* firstFrame = first.get();
    first.reset();
    // Dropping the test's hold frees the first frame, so it is taken again. The next block then
    // takes the second frame, since the first is now the node's output.
    EXPECT_EQ(rig.gain->process().get(), firstFrame);
    EXPECT_EQ(rig.gain->process().get(), second);
    // reset reports success and drops the output frame.
    EXPECT_TRUE(rig.gain->reset());
    EXPECT_EQ(rig.gain->outputBuffer(), nullptr);
    auto fresh = rig.gain->process();
    EXPECT_NE(fresh, nullptr);
    // The ramp state survives the reset: no new fade-in.
    EXPECT_EQ(fresh->getRaw(), (std::vector<float>{1, 1}));
}

TEST(GainFilter, FollowsAChangeOfInputShape) {
    GainRig rig;
    rig.setGain(1.0f);
    rig.run(monoFrame({1, 1}));
    // The earlier 2-sample block already ramped 0→1, so the 3-sample block passes through at gain
    // 1.
    EXPECT_EQ(rig.run(monoFrame({5, 6, 7})), (std::vector<float>{5, 6, 7}));
}

TEST(GainFilter, ParameterKeysAndRefusals) {
    GainFilter gain("g");
    float v = 0.25f;
    EXPECT_EQ(gain.setParam("gain", &v, 4), 4u);
    EXPECT_EQ(gain.setParam("level", &v, 4), 0u);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // Each non-finite value is refused. The read-back below shows 0.25 survives the refusals.
        EXPECT_EQ(gain.setParam("gain", &bad, 4), 0u);
    }
    float read = 0.0f;
    EXPECT_EQ(gain.getParam("gain", &read), 4u);
    EXPECT_EQ(read, 0.25f);
    EXPECT_EQ(gain.getParam("level", &read), 0u);
    gain.setSampleRate(48000);
    // The sample rate is not stored: it reads back 0 after being set to 48000.
    EXPECT_EQ(gain.getSampleRate(), 0u);
}

TEST(GainFilter, UpdateRunsOneBlock) {
    GainRig rig;
    rig.setGain(2.0f);
    rig.source->setOutputBuffer(monoFrame({1, 1}));
    rig.gain->update();
    ASSERT_TRUE(rig.gain->outputBuffer());
    // update runs one block and stores it as the output: a 0→2 ramp over two samples gives 0, 2.
    EXPECT_EQ(rig.gain->outputBuffer()->getRaw(), (std::vector<float>{0, 2}));
}

}  // namespace
}  // namespace tolv::filters
