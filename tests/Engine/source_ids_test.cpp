// Ordinary source ids stay below the derived ids' range for the engine's whole life, and a source never starts
// with what a destroyed one left behind.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/engine_util.h"
#include "Engine/tavonuma_engine_impl.h"

namespace tavonuma {
namespace {

// The lowest rate and its shortest block: every created source has its whole path made ready to sound, and these
// tests keep up to 65,536 of them alive at once.
constexpr uint32_t kRate = 8000;

class IdEngine : public TavonumaEngineImpl {
public:
    IdEngine() : TavonumaEngineImpl(kRate, util::requiredFrameMultiple(kRate)) { buildPath(); }
    const std::shared_ptr<SourceMetaPool>& sourcePool() const { return sourceMetaPool_; }
};

TEST(SourceIds, OnceEveryIdWasHandedOutDestroyedOnesComeBackLowestFirstAndAFullEngineRefuses) {
    IdEngine engine;
    for (int i = 0; i < TavonumaEngineImpl::SOURCE_ID_LIMIT; ++i) ASSERT_EQ(engine.createSource(1), i);
    EXPECT_EQ(engine.createSource(1), -1);
    EXPECT_EQ(engine.createSource(2), -1);
    for (int id : {40000, 300, 7, 65535}) engine.destroySource(id);
    for (int expected : {7, 300, 40000, 65535, -1}) EXPECT_EQ(engine.createSource(1), expected);
    EXPECT_NE(engine.getSource(65535), nullptr);
    // Destroying an id twice frees it once.
    engine.destroySource(12);
    engine.destroySource(12);
    EXPECT_EQ(engine.createSource(1), 12);
    EXPECT_EQ(engine.createSource(1), -1);
}

TEST(SourceIds, ChurnPastTheCounterNeverGivesADerivedIdAndNeverRunsOut) {
    IdEngine engine;
    const int keep = engine.createSource(1);  // id 0 stays alive throughout
    for (int cycle = 0; cycle < 70000; ++cycle) {
        const int id = engine.createSource(1);
        ASSERT_GT(id, keep) << cycle;
        ASSERT_LT(id, TavonumaEngineImpl::SOURCE_ID_LIMIT) << cycle;
        engine.destroySource(id);
    }
    // The counter is spent: the lowest free id comes next.
    EXPECT_EQ(engine.createSource(1), 1);
    EXPECT_EQ(engine.createSource(1), 2);
    EXPECT_NE(engine.getSource(keep), nullptr);
}

TEST(SourceIds, ANewSourceStartsFromANewSourcesValuesEvenInARecycledMeta) {
    IdEngine engine;
    const int old = engine.createSource(1);
    SourceMeta& used = *engine.sourcePool()->get(old);
    // Values the hand-over never writes, or writes only within its range.
    used.setDistance(12.0f);
    used.setDirectivity(0.2f);
    used.setSrcDirFreq(5000.0f);
    used.setAmbiOrder(1);
    used.setOccFxCR(0.4f);
    engine.destroySource(old);

    const int id = engine.createSource(1);
    const auto meta = engine.sourcePool()->get(id);
    EXPECT_EQ(meta.get(), &used);  // the pool handed the same meta on
    const SourceMeta fresh;
    EXPECT_EQ(meta->getDistance(), fresh.getDistance());
    EXPECT_EQ(meta->getDirectivity(), fresh.getDirectivity());
    EXPECT_EQ(meta->getSrcDirFreq(), fresh.getSrcDirFreq());
    EXPECT_EQ(meta->getAmbiOrder(), fresh.getAmbiOrder());
    EXPECT_EQ(meta->getSampleRate(), kRate);
    // What the new source's own record says did arrive.
    EXPECT_EQ(meta->getSourceGain(), -96.0f);
    EXPECT_TRUE(meta->getCurrentState(SPATIALIZER_ENABLE));
    EXPECT_FALSE(meta->isStateChanged(SOUND_DECAY_ENABLE));
}

}  // namespace
}  // namespace tavonuma
