#include "Engine/tavonuma_engine_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace tavonuma {
namespace {

using tolv::basic::Frame;

// A last stage for tests only: sums every source frame it receives into an interleaved stereo frame
// (left = right = the sum), so a block's output shows exactly which source frames were rendered.
class SumToStereoStage : public tolv::proc::AudioRenderer {
public:
    SumToStereoStage(uint32_t rate, uint32_t frameLen) : rate_(rate), frameLen_(frameLen) {}
    void process(const FrameMap& frames, const void* pools) override {
        ASSERT_NE(decodeSrcMetaPool(pools), nullptr);
        auto out = Frame::create(2, rate_, frameLen_);
        for (const auto& [id, frame] : frames) {
            for (size_t i = 0; i < frameLen_ && i < frame->getRaw().size(); ++i) {
                out->getRaw()[2 * i] += frame->getRaw()[i];
                out->getRaw()[2 * i + 1] += frame->getRaw()[i];
            }
        }
        output_ = {{0, out}};
        ++calls;
    }
    FrameMap getOutput() override { return output_; }
    int calls = 0;

private:
    uint32_t rate_, frameLen_;
    FrameMap output_;
};

class ThrowingStage : public tolv::proc::AudioRenderer {
public:
    void process(const FrameMap&, const void*) override {
        if (throwNext) {
            throwNext = false;
            throw std::out_of_range("map::at:  key not found");
        }
    }
    FrameMap getOutput() override { return {}; }
    bool throwNext = false;
};

// The engine with a test chain: the source buffer, optionally a throwing stage, then the summing stage.
class TestEngine : public TavonumaEngineImpl {
public:
    TestEngine(uint32_t frameLen = 4) : TavonumaEngineImpl(48000, frameLen) {
        TavonumaEngineImpl::buildPath();
        thrower = std::make_shared<ThrowingStage>();
        sum = std::make_shared<SumToStereoStage>(48000, frameLen);
        rendererList_.push_back({thrower, SOURCE_BUFFER});
        rendererList_.push_back({sum, SOURCE_BUFFER});
    }
    std::shared_ptr<ThrowingStage> thrower;
    std::shared_ptr<SumToStereoStage> sum;
    const std::shared_ptr<SourceMetaPool>& sourcePool() const { return sourceMetaPool_; }
};

std::vector<float> block(TavonumaEngine& engine) {
    std::vector<float> out(2 * engine.getFrameLen(), -1.0f);
    engine.getEngineOut(out.data(), static_cast<int>(engine.getFrameLen()));
    return out;
}

// Left channel of a block, which the test chain makes the sum of the rendered source frames.
std::vector<float> left(const std::vector<float>& stereo) {
    std::vector<float> l;
    for (size_t i = 0; i < stereo.size(); i += 2) l.push_back(stereo[i]);
    return l;
}

void feed(TavonumaEngine& engine, int id, float value, bool tick = true) {
    std::vector<float> samples(engine.getFrameLen(), value);
    engine.fillInputData(id, samples.data(), engine.getFrameLen(), 1);
    if (tick) engine.updateSourceCount(id);
}

TEST(TavonumaEngineImpl, IdsCountUpPerKindAndRefusalsConsumeNothing) {
    TestEngine engine;
    EXPECT_EQ(engine.createSource(0), -1);
    EXPECT_EQ(engine.createSource(2), 0);
    EXPECT_EQ(engine.createSource(1), 1);
    EXPECT_EQ(engine.createRoom(), 0);
    EXPECT_EQ(engine.createRoom(), 1);
    EXPECT_EQ(engine.createOccluder(), 0);
    EXPECT_EQ(engine.createListener(), 0);
    EXPECT_EQ(engine.createListener(), -1);
    EXPECT_EQ(engine.getListener(5), engine.getListener(0));
    engine.destroyListener(123);
    EXPECT_EQ(engine.getListener(0), nullptr);
    EXPECT_EQ(engine.createListener(), 0);

    engine.destroySource(1);
    engine.destroySource(1);
    EXPECT_EQ(engine.getSource(1), nullptr);
    EXPECT_NE(engine.getSource(0), nullptr);
    EXPECT_EQ(engine.createSource(1), 2);  // ids are never reused
    engine.destroyRoom(7);
    engine.destroyOccluder(0);
    EXPECT_EQ(engine.getOccluder(0), nullptr);
    EXPECT_NE(engine.getRoom(1), nullptr);
}

TEST(TavonumaEngineImpl, DestroyingWithABadIdNeverTouchesLiveSources) {
    TestEngine engine;
    for (int i = 0; i < 8; ++i) engine.createSource(1);
    for (int bad : {-1, -2, 65535, 131071, std::numeric_limits<int>::max()}) engine.destroySource(bad);
    for (int i = 0; i < 8; ++i) {
        EXPECT_NE(engine.getSource(i), nullptr) << i;
        EXPECT_TRUE(engine.sourcePool()->has(i)) << i;
    }
    engine.destroySource(3);
    EXPECT_FALSE(engine.sourcePool()->has(3));
    EXPECT_EQ(util::genVirtualId(3, 0), 262144u);
    EXPECT_EQ(util::genVirtualId(3, 5), 262149u);
    EXPECT_EQ(util::genVirtualId(-1, 2), 2u);
}

TEST(TavonumaEngineImpl, InputIsMixedDownToOneChannel) {
    struct Case {
        uint32_t channels;
        std::vector<float> input;
        std::vector<float> expected;
    };
    for (const Case& c : {Case{2, {1, 3, 5, 7, 9, 11, 13, 15}, {2, 6, 10, 14}},
                          Case{3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {2, 5, 8, 11}},
                          Case{0, {1, 2, 3, 4}, {1, 2, 3, 4}}, Case{1, {4, 3, 2, 1}, {4, 3, 2, 1}}}) {
        TestEngine engine;
        const int id = engine.createSource(c.channels == 0 ? 1 : c.channels);
        engine.fillInputData(id, c.input.data(), 4, c.channels);
        engine.updateSourceCount(id);
        EXPECT_EQ(left(block(engine)), c.expected) << c.channels;
    }
}

TEST(TavonumaEngineImpl, BlocksOfTheWrongLengthAreCutOrPaddedAndNullInputIsIgnored) {
    TestEngine engine;
    const int id = engine.createSource(1);
    const std::vector<float> shortBlock = {1, 2};
    engine.fillInputData(id, shortBlock.data(), 2, 1);
    engine.fillInputData(id, nullptr, 4, 1);
    engine.updateSourceCount(id);
    EXPECT_EQ(left(block(engine)), (std::vector<float>{1, 2, 0, 0}));

    const std::vector<float> longBlock = {1, 2, 3, 4, 5, 6, 7, 8};
    engine.fillInputData(id, longBlock.data(), 8, 1);
    engine.updateSourceCount(id);
    EXPECT_EQ(left(block(engine)), (std::vector<float>{1, 2, 3, 4}));
}

TEST(TavonumaEngineImpl, ActivityTableRendersEachFrameInItsOwnBlockOnly) {
    // Per block: what the host does for the source, and the left sample that block must render.
    struct Step {
        bool fill;
        bool tick;
        float rendered;
        bool sourceVisible;
    };
    const std::vector<Step> steps = {
        {true, true, 1, true},    // new and ticked: active at once
        {true, true, 2, true},    // steady
        {true, false, 0, true},   // a missed tick: one silent block
        {true, true, 0, false},   // set aside even though it ticks again
        {true, true, 5, true},    // back with its current frame
        {false, true, 0, true},   // ticked without samples: silence, not a replay of block 5
        {true, true, 7, true},
    };
    TestEngine engine;
    const int id = engine.createSource(1);
    const int other = engine.createSource(1);  // keeps the chain running while `id` is set aside
    for (size_t b = 0; b < steps.size(); ++b) {
        if (steps[b].fill) feed(engine, id, static_cast<float>(b + 1), steps[b].tick);
        else if (steps[b].tick) engine.updateSourceCount(id);
        feed(engine, other, 0.0f);
        EXPECT_EQ(block(engine)[0], steps[b].rendered) << "block " << b;
        EXPECT_EQ(engine.getSource(id) != nullptr, steps[b].sourceVisible) << "block " << b;
    }
}

TEST(TavonumaEngineImpl, FramesOfSilentOrUntickedSourcesNeverReplay) {
    TestEngine engine;
    const int id = engine.createSource(1);
    feed(engine, id, 3.0f, /*tick=*/false);  // filled, never ticked
    EXPECT_EQ(block(engine)[0], 0.0f);
    // Nothing is left to render: the engine takes its silent path and writes zeros.
    EXPECT_EQ(block(engine), std::vector<float>(8, 0.0f));
    EXPECT_EQ(engine.sum->calls, 1);

}

TEST(TavonumaEngineImpl, TwoTicksInOneBlockCancel) {
    TestEngine engine;
    const int id = engine.createSource(1);
    feed(engine, id, 1.0f);
    EXPECT_EQ(block(engine)[0], 1.0f);
    feed(engine, id, 4.0f);
    engine.updateSourceCount(id);
    EXPECT_EQ(block(engine)[0], 0.0f);
}

TEST(TavonumaEngineImpl, UnknownIdsLeaveNoStateBehind) {
    TestEngine engine;
    feed(engine, 42, 1.0f);
    EXPECT_EQ(block(engine), std::vector<float>(8, 0.0f));
    EXPECT_EQ(engine.sum->calls, 0);
    // A source created later under that id starts clean.
    for (int i = 0; i <= 42; ++i) engine.createSource(1);
    feed(engine, 42, 2.0f);
    EXPECT_EQ(block(engine)[0], 2.0f);
}

TEST(TavonumaEngineImpl, OutputIsAlwaysAFullStereoBlockAndNullOutputIsIgnored) {
    TestEngine engine;
    std::vector<float> out(8, -1.0f);
    engine.getEngineOut(out.data(), 2);  // silent path: the whole stereo block, not just `len` floats
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    engine.getEngineOut(out.data(), -5);
    engine.getEngineOut(nullptr, 4);

    const int id = engine.createSource(1);
    feed(engine, id, 0.5f);
    std::fill(out.begin(), out.end(), -1.0f);
    engine.getEngineOut(out.data(), 1);
    EXPECT_EQ(out, std::vector<float>(8, 0.5f));
}

TEST(TavonumaEngineImpl, AStageThatThrowsGivesOneSilentBlockAndTheNextBlockWorks) {
    TestEngine engine;
    const int id = engine.createSource(1);
    feed(engine, id, 1.0f);
    engine.thrower->throwNext = true;
    EXPECT_EQ(block(engine), std::vector<float>(8, 0.0f));
    feed(engine, id, 2.0f);
    EXPECT_EQ(block(engine), std::vector<float>(8, 2.0f));
}

TEST(TavonumaEngineImpl, ParametersReachTheMetasOncePerBlock) {
    TestEngine engine;
    const int id = engine.createSource(1);
    EXPECT_EQ(engine.sourcePool()->get(id)->getSampleRate(), 48000u);
    engine.getSource(id)->setParam(3, -6.0f);
    EXPECT_EQ(engine.sourcePool()->get(id)->getSourceGain(), -96.0f);  // not before a block
    feed(engine, id, 1.0f);
    block(engine);
    EXPECT_EQ(engine.sourcePool()->get(id)->getSourceGain(), -6.0f);
}

TEST(TavonumaEngineImpl, CreateDestroyChurnDoesNotGrowTheEngine) {
    TestEngine engine;
    for (int i = 0; i < 1000; ++i) {
        const int id = engine.createSource(1);
        feed(engine, id, 1.0f);
        block(engine);
        engine.destroySource(id);
    }
    EXPECT_TRUE(engine.sources().empty());
    EXPECT_EQ(engine.sourcePool()->getMetaNum(), 0u);
}

}  // namespace
}  // namespace tavonuma
