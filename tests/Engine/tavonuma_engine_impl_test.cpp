#include "Engine/tavonuma_engine_impl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "engine_api/general/tavonuma_props.h"
#include "utility/mt/mt_base.h"

namespace tavonuma {
namespace {

using tolv::basic::Frame;

// The engine's output never leaves full scale, so the test chain scales its sums down into it and block() scales
// them back; a power of two keeps every value exact.
constexpr float kSumScale = 1.0f / 256.0f;

// A last stage for tests only: sums every source frame it receives into an interleaved stereo frame
// (left = right = the sum), so a block's output shows exactly which source frames were rendered. One made
// `oneBlockLate` publishes each sum a block later: the simplest chain that still rings after its input has ended.
class SumToStereoStage : public tolv::proc::AudioRenderer {
public:
    SumToStereoStage(uint32_t rate, uint32_t frameLen, bool oneBlockLate = false)
        : rate_(rate), frameLen_(frameLen), held_(oneBlockLate ? Frame::create(2, rate, frameLen) : nullptr) {}
    void process(const FrameMap& frames, const void* pools) override {
        ASSERT_NE(decodeSrcMetaPool(pools), nullptr);
        auto out = Frame::create(2, rate_, frameLen_);
        for (const auto& [id, frame] : frames) {
            for (size_t i = 0; i < frameLen_ && i < frame->getRaw().size(); ++i) {
                out->getRaw()[2 * i] += kSumScale * frame->getRaw()[i];
                out->getRaw()[2 * i + 1] += kSumScale * frame->getRaw()[i];
            }
        }
        if (held_) std::swap(out, held_);
        output_ = {{0, out}};
        ++calls;
    }
    const FrameMap& getOutput() const override { return output_; }
    int calls = 0;

private:
    uint32_t rate_, frameLen_;
    std::shared_ptr<Frame> held_;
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
    const FrameMap& getOutput() const override { return nothing_; }
    bool throwNext = false;

private:
    FrameMap nothing_;
};

// The engine with a test chain in place of the product's: the source buffer, a stage that throws on request, then
// the summing stage.
class TestEngine : public TavonumaEngineImpl {
public:
    TestEngine(uint32_t frameLen = 4)
        : TavonumaEngineImpl(48000, frameLen),
          thrower(std::make_shared<ThrowingStage>()),
          sum(std::make_shared<SumToStereoStage>(48000, frameLen)) {
        buildPath();
    }
    std::shared_ptr<ThrowingStage> thrower;
    std::shared_ptr<SumToStereoStage> sum;
    const std::shared_ptr<SourceMetaPool>& sourcePool() const { return sourceMetaPool_; }
    const std::vector<RendererInfo>& stages() const { return rendererList_; }
    const auto& processors() const { return processorList_; }
    using TavonumaEngineImpl::occProcessor;
    // A list the product's buildPath would have left alone.
    void dropProcessors() { processorList_.clear(); }

protected:
    std::vector<RendererInfo> createRendererList() override {
        return {{srcBuffer_, SOURCE_BUFFER}, {thrower, SOURCE_BUFFER}, {sum, SOURCE_BUFFER}};
    }
};

std::vector<float> block(TavonumaEngine& engine) {
    std::vector<float> out(2 * engine.getFrameLen(), -1.0f);
    engine.getEngineOut(out.data(), static_cast<int>(engine.getFrameLen()));
    for (float& x : out) x /= kSumScale;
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
        {true, true, 1, true},   // new and ticked: active at once
        {true, true, 2, true},   // steady
        {true, false, 0, true},  // a missed tick: one silent block
        {true, true, 4, true},   // ticked again: sounds at once, the missed block is all it lost
        {true, true, 5, true},
        {false, true, 0, true},  // ticked without samples: silence, not a replay of block 5
        {true, true, 7, true},
        {false, false, 0, true},  // two blocks without a tick: silenced, then set aside, its handle kept
        {false, false, 0, true},
        {true, false, 0, true},  // filled but not ticked: still set aside
        {true, true, 11, true},  // back in the block it ticks in, with that block's frame
    };
    TestEngine engine;
    const int id = engine.createSource(1);
    const int other = engine.createSource(1);  // keeps the chain running while `id` is set aside
    for (size_t b = 0; b < steps.size(); ++b) {
        if (steps[b].fill)
            feed(engine, id, static_cast<float>(b + 1), steps[b].tick);
        else if (steps[b].tick)
            engine.updateSourceCount(id);
        feed(engine, other, 0.0f);
        EXPECT_EQ(block(engine)[0], steps[b].rendered) << "block " << b;
        EXPECT_EQ(engine.getSource(id) != nullptr, steps[b].sourceVisible) << "block " << b;
    }
}

TEST(TavonumaEngineImpl, APooledSourceThatNeverTickedStaysOutOfTheBlocksYetKeepsItsHandleAndSoundsAtItsFirstTick) {
    TestEngine engine;
    const int pooled = engine.createSource(1);
    const int playing = engine.createSource(1);
    for (int b = 0; b < 3; ++b) {
        feed(engine, playing, 1.0f);
        EXPECT_EQ(block(engine)[0], 1.0f) << "block " << b;
    }
    // Set aside like a source that stopped: the blocks neither walk it nor hand its record over.
    EXPECT_EQ(engine.sources().count(pooled), 0u);
    ASSERT_NE(engine.getSource(pooled), nullptr);
    engine.getSource(pooled)->setParam(3, -6.0f);
    feed(engine, playing, 1.0f);
    block(engine);
    EXPECT_EQ(engine.sourcePool()->get(pooled)->getSourceGain(), -96.0f);

    // Its first tick sounds in that block, with what was set on its handle meanwhile.
    feed(engine, pooled, 4.0f);
    feed(engine, playing, 1.0f);
    EXPECT_EQ(block(engine)[0], 5.0f);
    EXPECT_EQ(engine.sources().count(pooled), 1u);
    EXPECT_EQ(engine.getSource(pooled), engine.sources().at(pooled).get());
    EXPECT_EQ(engine.sourcePool()->get(pooled)->getSourceGain(), -6.0f);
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

class RingingEngine : public TavonumaEngineImpl {
public:
    explicit RingingEngine(uint32_t frameLen)
        : TavonumaEngineImpl(48000, frameLen), late(std::make_shared<SumToStereoStage>(48000, frameLen, true)) {
        buildPath();
    }
    std::shared_ptr<SumToStereoStage> late;

protected:
    std::vector<RendererInfo> createRendererList() override {
        return {{srcBuffer_, SOURCE_BUFFER}, {late, SOURCE_BUFFER}};
    }
};

TEST(TavonumaEngineImpl, AfterTheLastFrameTheChainRingsOutOnSilenceAndRestsAfterASecondOfQuiet) {
    constexpr uint32_t kLen = 480;  // a second is 100 blocks
    for (const bool destroyed : {false, true}) {
        RingingEngine engine(kLen);
        const int id = engine.createSource(1);
        feed(engine, id, 1.0f);
        EXPECT_EQ(block(engine)[0], 0.0f) << destroyed;
        if (destroyed) engine.destroySource(id);
        // No frame any more (the source is silenced, set aside or gone): what the chain holds still comes out.
        EXPECT_EQ(block(engine)[0], 1.0f) << destroyed;
        // Then it runs on silence for a second of quiet output (100 blocks) and rests: no stage runs any more.
        const int ran = engine.late->calls;
        for (int b = 0; b < 150; ++b) ASSERT_EQ(block(engine), std::vector<float>(2 * kLen, 0.0f)) << b;
        EXPECT_EQ(engine.late->calls - ran, 100) << destroyed;
        // A source sounding later starts from the silence the chain rested in.
        const int next = engine.createSource(1);
        feed(engine, next, 2.0f);
        EXPECT_EQ(block(engine)[0], 0.0f) << destroyed;
        EXPECT_EQ(block(engine)[0], 2.0f) << destroyed;
    }
}

TEST(TavonumaEngineImpl, TwoTicksInOneBlockCancelInTheSourcesFirstBlockAsInAnyOther) {
    // Blocks the source has sounded in before the two ticks.
    for (const int sounded : {0, 1, 3}) {
        TestEngine engine;
        const int id = engine.createSource(1);
        for (int b = 0; b < sounded; ++b) {
            feed(engine, id, 1.0f);
            EXPECT_EQ(block(engine)[0], 1.0f) << sounded;
        }
        feed(engine, id, 4.0f);
        engine.updateSourceCount(id);
        EXPECT_EQ(block(engine)[0], 0.0f) << sounded;
        // One tick again, and it sounds.
        feed(engine, id, 5.0f);
        EXPECT_EQ(block(engine)[0], 5.0f) << sounded;
    }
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

TEST(TavonumaEngineImpl, OutputNeverRunsPastTheHostsFrames) {
    // Per call: the host's len and how many floats of a 16-float buffer the engine may write (frame length 4).
    struct Case {
        int len;
        size_t written;
    };
    for (const bool rendering : {false, true}) {
        for (const Case c : {Case{1, 2}, Case{3, 6}, Case{4, 8}, Case{8, 8}, Case{0, 0}, Case{-5, 0}}) {
            TestEngine engine;
            if (rendering) feed(engine, engine.createSource(1), 0.5f);
            std::vector<float> out(16, -1.0f);
            engine.getEngineOut(out.data(), c.len);
            std::vector<float> expected(16, -1.0f);
            std::fill_n(expected.begin(), c.written, rendering ? 0.5f * kSumScale : 0.0f);
            EXPECT_EQ(out, expected) << "len " << c.len << (rendering ? ", rendering" : ", silent");
            // A call without room for a frame runs no block: the source's samples wait for the next one.
            EXPECT_EQ(engine.sum->calls, rendering && c.len > 0 ? 1 : 0) << "len " << c.len;
        }
    }
    TestEngine engine;
    engine.getEngineOut(nullptr, 4);
}

TEST(TavonumaEngineImpl, OutputSamplesBeyondFullScaleAreHeldAndNonFiniteOnesZeroedEachCounted) {
    // Source value -> what the host receives (the test chain scales by 1/256 before the output copy).
    struct Case {
        float fed;
        float out;
        uint64_t held;      // samples held to full scale in the block (both channels)
        uint64_t scrubbed;  // samples written as 0 for want of a finite value
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c : {Case{128.0f, 0.5f, 0, 0}, Case{256.0f, 1.0f, 0, 0}, Case{300.0f, 1.0f, 8, 0},
                         Case{-1e9f, -1.0f, 8, 0}, Case{std::nanf(""), 0.0f, 0, 8}, Case{inf, 0.0f, 0, 8}}) {
        TestEngine engine;
        feed(engine, engine.createSource(1), c.fed);
        std::vector<float> out(8, 7.0f);
        engine.getEngineOut(out.data(), 4);
        EXPECT_EQ(out, std::vector<float>(8, c.out)) << c.fed;
        EXPECT_EQ(engine.clampedSampleCount(), c.held) << c.fed;
        EXPECT_EQ(engine.scrubbedSampleCount(), c.scrubbed) << c.fed;
    }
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

TEST(TavonumaEngineImpl, BuildPathMakesTheOcclusionProcessorOnceAndKeepsABuiltChain) {
    TestEngine engine;
    ASSERT_EQ(engine.processors().size(), 1u);
    ASSERT_NE(engine.occProcessor(), nullptr);
    EXPECT_EQ(engine.occProcessor()->getSampleRate(), 48000u);
    const auto processor = engine.processors()[0];
    const auto stages = engine.stages();
    ASSERT_EQ(stages.size(), 3u);

    engine.buildPath();
    EXPECT_EQ(engine.processors()[0], processor);
    // With the chain already built, the processor list is still made before buildPath returns.
    engine.dropProcessors();
    engine.buildPath();
    ASSERT_EQ(engine.processors().size(), 1u);
    EXPECT_NE(engine.occProcessor(), nullptr);
    ASSERT_EQ(engine.stages().size(), stages.size());
    for (size_t i = 0; i < stages.size(); ++i) EXPECT_EQ(engine.stages()[i].renderer, stages[i].renderer) << i;
}

TEST(TavonumaEngineImpl, DestroyedSourcesAndOccludersLeaveNoCoverRatiosBehind) {
    TestEngine engine;
    engine.createListener();
    const int source = engine.createSource(1);
    const int kept = engine.createSource(1);
    const int occluder = engine.createOccluder();
    const int other = engine.createOccluder();
    int32_t ids[2] = {occluder, other};
    float ratios[2] = {0.5f, 0.25f};
    for (int id : {source, kept}) {
        auto* handle = engine.getSource(id);
        SourceProp block;
        block.occlusionEnable = 1;
        block.occType = 1;
        block.srcPos[0] = block.srcPos[1] = block.srcPos[2] = 1.0f;
        block.coverRatioSize = 2;
        block.coverRatioId = ids;
        block.coverRatio = ratios;
        handle->setParam(-1, &block);
    }
    for (int id : {occluder, other}) {
        engine.getOccluder(id)->setParam(0, static_cast<float>(CONCRETE));
        engine.getOccluder(id)->setParam(8, 9.0f);  // coverage from each source's table
    }
    // The broadband gain of one CONCRETE occluder of the default density covering `ratio` of the line of sight.
    const auto layer = [](float ratio) {
        return OccProcessor::updateOccFreeGain(0.0f, ratio, tolv::util::mt::GAINS[CONCRETE]);
    };
    feed(engine, source, 1.0f);
    feed(engine, kept, 1.0f);
    block(engine);
    OccProcessor& processor = *engine.occProcessor();
    EXPECT_EQ(processor.storedRatio(source, occluder), 0.5f);
    EXPECT_EQ(processor.storedRatio(kept, other), 0.25f);
    EXPECT_FLOAT_EQ(engine.sourcePool()->get(kept)->getOccGain()[0], layer(0.5f) * layer(0.25f));

    engine.destroyOccluder(occluder);
    EXPECT_LT(processor.storedRatio(kept, occluder), 0.0f);
    EXPECT_EQ(processor.storedRatio(kept, other), 0.25f);
    engine.destroySource(source);
    EXPECT_LT(processor.storedRatio(source, other), 0.0f);
    EXPECT_EQ(processor.storedRatio(kept, other), 0.25f);
    // The host's table still names the destroyed occluder: it takes no part in the next block, and its ratio does
    // not come back.
    feed(engine, kept, 1.0f);
    block(engine);
    EXPECT_LT(processor.storedRatio(kept, occluder), 0.0f);
    EXPECT_EQ(processor.storedRatio(kept, other), 0.25f);
    EXPECT_FLOAT_EQ(engine.sourcePool()->get(kept)->getOccGain()[0], layer(0.25f));
    EXPECT_EQ(engine.sourcePool()->get(kept)->getOccFxCR(), 0.25f);
}

TEST(TavonumaEngineImpl, CreateDestroyChurnDoesNotGrowTheEngine) {
    TestEngine engine;
    for (int i = 0; i < 1000; ++i) {
        const int id = engine.createSource(1);
        feed(engine, id, 1.0f);
        block(engine);
        engine.destroySource(id);
    }
    // A destroyed source that sounded runs one block on silence, spends one more out of the chain and is then
    // freed by the host's next create or destroy call of any object: never more than two of them wait.
    EXPECT_TRUE(engine.sources().empty());
    EXPECT_EQ(engine.sourcePool()->getMetaNum(), 2u);
    block(engine);
    block(engine);
    EXPECT_EQ(engine.sourcePool()->getMetaNum(), 2u) << "blocks free nothing";
    engine.createRoom();
    EXPECT_EQ(engine.sourcePool()->getMetaNum(), 0u);
}

// Every per-source table of the engine and of its stages grows to at least twice its size when a created source
// finds it full, so a table is reallocated once per doubling of the live sources: as often while the sources go
// from 2,048 to 4,096 as from 1,024 to 2,048. A table grown by one entry at a time would be reallocated at every
// creation, twice as often in the later run, and creating n sources would take time growing with n squared.
TEST(TavonumaEngineImpl, CreatingSourcesReallocatesTheTablesOncePerDoublingOfTheSourceCount) {
    // The product's chain at the lowest rate, whose sources cost least.
    TavonumaEngineImpl engine(8000, util::requiredFrameMultiple(8000));
    engine.buildPath();
    // A block of 16 bytes or more per live source is taken for a table's storage: the tables of pointers by id
    // are that large, while the blocks made for each source stay below 16 kB.
    const auto tableBlocksWhileCreating = [&](size_t from, size_t to) {
        long blocks = 0;
        for (size_t live = from; live < to; ++live) {
            const tolv::testing::CountAllocationsFrom tableSized(16 * live);
            EXPECT_NE(engine.createSource(1), TavonumaEngine::INVALID_ID) << live;
            blocks += tableSized.count();
        }
        return blocks;
    };
    // From a thousand sources on, where the blocks made for each source are well below a table's.
    for (size_t live = 0; live < 1024; ++live) ASSERT_NE(engine.createSource(1), TavonumaEngine::INVALID_ID) << live;
    const long earlier = tableBlocksWhileCreating(1024, 2048);
    const long later = tableBlocksWhileCreating(2048, 4096);
    // The engine has tables to grow.
    EXPECT_GT(earlier, 0);
    // Each grows once in either run; a table growing by less than twice (one and a half times, say) may grow
    // once more in one of them.
    EXPECT_LE(later, earlier + earlier / 4) << earlier << " table blocks for sources 1,024 to 2,047";
}

}  // namespace
}  // namespace tavonuma
