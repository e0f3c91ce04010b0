// A destroyed source's state leaves every stage: the next source starts clean, and hosts that create and destroy
// sources all the time keep the stages bounded.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/renderer/delay_effect.h"
#include "Engine/renderer/mono_occlusion_effect.h"
#include "Engine/renderer/nearfield_effect.h"
#include "Engine/renderer/sound_decay_effect.h"
#include "Engine/renderer/source_directivity_effect.h"
#include "Engine/renderer/source_gain_effect.h"
#include "Engine/renderer/spatializer_off_effect.h"
#include "Engine/tavonuma_engine_impl.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

// A source meta with every feature these stages have switched on, close to the listener and off its axis.
void configure(SourceMeta& s) {
    switchOnEverything(s);
    s.setSourcePos({0.4f, 0.0f, 0.3f});
}

template <class Stage>
class StageRelease : public ::testing::Test {};

using Stages = ::testing::Types<MonoOcclusionEffect, SDEffect, SourceGainEffect, SourceDirectivityEffect,
                                DelayEffect, NearfieldEffect>;
TYPED_TEST_SUITE(StageRelease, Stages);

// Outputs of three blocks of a test signal on source 3, after `history` blocks of loud noise on it.
template <class Stage>
std::vector<std::vector<float>> afterHistory(Stage& stage, int history, bool release) {
    Pools pools;
    pools.addListener();
    configure(pools.addSource(3, 192000));
    const size_t n = 256;
    for (int b = 0; b < history; ++b) stage.process({{3, mono(noise(n, b + 100), 192000)}}, pools.get());
    if (release) stage.release(3);
    std::vector<std::vector<float>> out;
    for (int b = 0; b < 3; ++b) {
        stage.process({{3, mono(noise(n, b + 1), 192000)}}, pools.get());
        out.push_back(stage.getOutput().at(3)->getRaw());
    }
    return out;
}

TYPED_TEST(StageRelease, AReleasedIdRendersExactlyLikeAFreshStage) {
    TypeParam used, fresh, kept;
    const auto clean = afterHistory(fresh, 0, false);
    EXPECT_EQ(afterHistory(used, 100, true), clean);
    // Without the release the history would be heard.
    EXPECT_NE(afterHistory(kept, 100, false), clean);
    // Nothing of the id is left behind.
    used.release(3);
    EXPECT_FALSE(used.hasPath(3));
    EXPECT_TRUE(used.getOutput().empty());
}

TYPED_TEST(StageRelease, PathsInUseStayBoundedThroughCreationAndDestruction) {
    TypeParam stage;
    Pools pools;
    pools.addListener();
    const size_t initial = stage.getAvailableCount();
    for (int id = 0; id < 300; ++id) {
        configure(pools.addSource(id));
        stage.reserve(id);
        stage.process({{id, mono(noise(32, id))}}, pools.get());
        if (id % 3 != 0) {  // two of every three go again at once
            stage.restock(id);
            stage.release(id);
            pools.sources->removeMeta(id);
        }
        ASSERT_LE(stage.getOccupiedCount(), 100u);
    }
    EXPECT_EQ(stage.getOccupiedCount(), 100u);
    EXPECT_LE(stage.getAvailableCount(), initial);
    for (int id = 0; id < 300; id += 3) {
        stage.restock(id);
        stage.release(id);
    }
    EXPECT_EQ(stage.getOccupiedCount(), 0u);
    EXPECT_EQ(stage.getAvailableCount(), initial);
}

TYPED_TEST(StageRelease, AReservedIdRendersItsFirstBlockWithoutBuildingAPath) {
    TypeParam stage;
    Pools pools;
    pools.addListener();
    FrameMap crowd;
    for (int id = 0; id < 64; ++id) {
        configure(pools.addSource(id));
        stage.reserve(id);
        crowd.emplace(id, mono(noise(64, id)));
    }
    const size_t available = stage.getAvailableCount();
    ASSERT_EQ(stage.getOccupiedCount(), 64u);
    stage.process(crowd, pools.get());
    EXPECT_EQ(stage.getOutput().size(), 64u);
    EXPECT_EQ(stage.getOccupiedCount(), 64u);
    EXPECT_EQ(stage.getAvailableCount(), available);
}

// The engine with only the per-source stages and the spatializer-off stage behind its source buffer, in chain
// order, installed as its own stage list.
class StageEngine : public TavonumaEngineImpl {
public:
    StageEngine(uint32_t rate, uint32_t frameLen) : TavonumaEngineImpl(rate, frameLen) { buildPath(); }

protected:
    std::vector<RendererInfo> createRendererList() override {
        std::vector<RendererInfo> list{{srcBuffer_, SOURCE_BUFFER}};
        const auto add = [&list](auto stage, size_t input) {
            list.push_back({stage, input});
            return stage;
        };
        occlusion = add(std::make_shared<MonoOcclusionEffect>(), SOURCE_BUFFER);
        decay = add(std::make_shared<SDEffect>(), MONO_OCCLUSION);
        gain = add(std::make_shared<SourceGainEffect>(), SOUND_DECAY);
        directivity = add(std::make_shared<SourceDirectivityEffect>(), SOURCE_GAIN);
        delay = add(std::make_shared<DelayEffect>(), SOURCE_DIRECTIVITY);
        nearfield = add(std::make_shared<NearfieldEffect>(), SOURCE_DRC_DELAY);
        spatializerOff = add(std::make_shared<SpatializerOffEffectRvbOff>(false), SOURCE_DRC_DELAY);
        return list;
    }

public:
    // Paths held by the per-source stages, in use and free.
    size_t pathsInUse() const {
        return occlusion->getOccupiedCount() + decay->getOccupiedCount() + gain->getOccupiedCount() +
               directivity->getOccupiedCount() + delay->getOccupiedCount() + nearfield->getOccupiedCount();
    }
    size_t pathsFree() const {
        return occlusion->getAvailableCount() + decay->getAvailableCount() + gain->getAvailableCount() +
               directivity->getAvailableCount() + delay->getAvailableCount() + nearfield->getAvailableCount();
    }
    std::vector<FrameMap> outputs() const {
        std::vector<FrameMap> maps;
        for (size_t i = 1; i < rendererList_.size(); ++i) maps.push_back(rendererList_[i].renderer->getOutput());
        return maps;
    }

    std::shared_ptr<MonoOcclusionEffect> occlusion;
    std::shared_ptr<SDEffect> decay;
    std::shared_ptr<SourceGainEffect> gain;
    std::shared_ptr<SourceDirectivityEffect> directivity;
    std::shared_ptr<DelayEffect> delay;
    std::shared_ptr<NearfieldEffect> nearfield;
    std::shared_ptr<SpatializerOffEffectRvbOff> spatializerOff;
};

// A source close to the listener and off its axis: delayed, darkened by a low pass, near-field and decayed.
int placeSource(TavonumaEngine& engine) {
    const int id = engine.createSource(1);
    TavonumaProperty* p = engine.getSource(id);
    p->setPosition(0.4f, 0.0f, 0.3f);
    p->setRotation(0.0f, 0.0f, 0.0f, 1.0f);
    for (int feature : {3, 4, 5}) p->enableFeature(feature);
    p->disableFeature(0);
    p->setParam(2, 0.0f);   // decay law: point source
    p->setParam(3, 0.0f);   // 0 dB
    p->setParam(10, 1.0f);  // cosine directivity
    return id;
}

void render(TavonumaEngine& engine, int id, const std::vector<float>& samples) {
    engine.fillInputData(id, samples.data(), static_cast<uint32_t>(samples.size()), 1);
    engine.updateSourceCount(id);
    std::vector<float> out(2 * engine.getFrameLen());
    engine.getEngineOut(out.data(), static_cast<int>(engine.getFrameLen()));
}

TEST(StageReleaseInEngine, ASourceCreatedWhereAnotherWasDestroyedRendersFromACleanState) {
    constexpr uint32_t kRate = 192000, kLen = 1024;  // the longest alignment delay: 512 samples
    StageEngine used(kRate, kLen), fresh(kRate, kLen);
    for (TavonumaEngine* e : {static_cast<TavonumaEngine*>(&used), static_cast<TavonumaEngine*>(&fresh)})
        e->createListener();

    const int old = placeSource(used);
    for (int b = 0; b < 100; ++b) render(used, old, tolv::effects::testing::scaled(noise(kLen, b + 50), 1.2f));
    used.destroySource(old);
    // It was sounding: its last block rings it out on silence, the next one runs without it, and the host's next
    // create or destroy call frees its paths.
    std::vector<float> out(2 * kLen);
    used.getEngineOut(out.data(), static_cast<int>(kLen));
    used.getEngineOut(out.data(), static_cast<int>(kLen));
    EXPECT_EQ(used.pathsInUse(), 6u) << "a block frees nothing";
    used.destroyRoom(-1);  // names no room; as every create and destroy call, it frees what the blocks gave back
    EXPECT_EQ(used.pathsInUse(), 0u);

    const int reborn = placeSource(used);
    const int first = placeSource(fresh);
    for (int b = 0; b < 3; ++b) {
        const auto x = noise(kLen, b + 1);
        render(used, reborn, x);
        render(fresh, first, x);
        const auto a = used.outputs(), f = fresh.outputs();
        for (size_t stage = 0; stage < a.size(); ++stage) {
            ASSERT_EQ(a[stage].size(), f[stage].size()) << "stage " << stage + 1 << ", block " << b;
            if (a[stage].empty()) continue;
            const auto key = stage + 1 == a.size() ? 0 : reborn;
            const auto fkey = stage + 1 == a.size() ? 0 : first;
            EXPECT_EQ(a[stage].at(key)->getRaw(), f[stage].at(fkey)->getRaw()) << "stage " << stage + 1 << ", block " << b;
        }
        if (b == 0) {
            // The delay line starts empty: its first 512 samples are silence, not the old source's tail.
            const auto& delayed = used.delay->getOutput().at(reborn)->getRaw();
            for (size_t i = 0; i < 512; ++i) ASSERT_EQ(delayed[i], 0.0f) << i;
        }
    }
}

TEST(StageReleaseInEngine, AHundredThousandCreateDestroyCyclesKeepThePathsBounded) {
    StageEngine engine(48000, 64);
    engine.createListener();
    const size_t bound = engine.pathsFree();  // the stages' ready paths when nothing lives
    const std::vector<float> x = noise(64);
    for (int cycle = 0; cycle < 100000; ++cycle) {
        const int id = engine.createSource(1);
        ASSERT_GE(id, 0);
        ASSERT_LT(id, TavonumaEngineImpl::SOURCE_ID_LIMIT);
        if (cycle % 16 == 0) render(engine, id, x);
        ASSERT_EQ(engine.pathsInUse(), 6u) << cycle;
        engine.destroySource(id);
        if (cycle % 16 == 0) {
            // A source that sounded leaves the chain with the block that rings it out and the next one; the
            // host's next create call frees its paths.
            std::vector<float> out(2 * 64);
            engine.getEngineOut(out.data(), 64);
            engine.getEngineOut(out.data(), 64);
        }
        ASSERT_EQ(engine.pathsInUse(), cycle % 16 == 0 ? 6u : 0u) << cycle;
        ASSERT_LE(engine.pathsFree(), bound) << cycle;
        ASSERT_LE(engine.spatializerOff->rememberedCount(), cycle % 16 == 0 ? 1u : 0u) << cycle;
    }
}

TEST(StageReleaseInEngine, SourcesGetTheirPathsWhenCreatedSoTheirFirstBlockBuildsNone) {
    StageEngine engine(48000, 256);
    engine.createListener();
    std::vector<int> ids;
    for (int i = 0; i < 64; ++i) ids.push_back(placeSource(engine));
    EXPECT_EQ(engine.pathsInUse(), 6u * 64u);
    const size_t free = engine.pathsFree();
    const auto x = noise(256);
    for (int id : ids) engine.fillInputData(id, x.data(), 256, 1);
    for (int id : ids) engine.updateSourceCount(id);
    std::vector<float> out(512);
    engine.getEngineOut(out.data(), 256);
    EXPECT_EQ(engine.nearfield->getOutput().size(), 64u);
    EXPECT_EQ(engine.pathsInUse(), 6u * 64u);
    EXPECT_EQ(engine.pathsFree(), free);
}

}  // namespace
}  // namespace tavonuma
