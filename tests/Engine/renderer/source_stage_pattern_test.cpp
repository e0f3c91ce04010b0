// What every per-source stage shares: missing pools, missing listener, frames without metas, and poses that were
// never set.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Engine/renderer/delay_effect.h"
#include "Engine/renderer/mono_occlusion_effect.h"
#include "Engine/renderer/nearfield_effect.h"
#include "Engine/renderer/sound_decay_effect.h"
#include "Engine/renderer/source_directivity_effect.h"
#include "Engine/renderer/source_gain_effect.h"
#include "Engine/renderer/spatializer_off_effect.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

// kRunsWithoutSourcePool says whether the stage still passes its frames on once the source pool is
// gone, as the test of that case expects.
struct OcclusionStage {
    using Stage = MonoOcclusionEffect;
    static constexpr bool kRunsWithoutSourcePool = true;
};
struct DecayStage {
    using Stage = SDEffect;
    static constexpr bool kRunsWithoutSourcePool = true;
};
struct GainStage {
    using Stage = SourceGainEffect;
    static constexpr bool kRunsWithoutSourcePool = false;
};
struct DirectivityStage {
    using Stage = SourceDirectivityEffect;
    static constexpr bool kRunsWithoutSourcePool = true;
};
struct DelayStage {
    using Stage = DelayEffect;
    static constexpr bool kRunsWithoutSourcePool = false;
};
struct NearfieldStage {
    using Stage = NearfieldEffect;
    static constexpr bool kRunsWithoutSourcePool = true;
};

// Typed fixture, so every check below runs once for each of the six stages in Stages.
template <class T>
class SourceStagePattern : public ::testing::Test {
protected:
    // A source with every feature of these stages switched on, placed and facing away from the listener.
    void SetUp() override {
        // The listener is added before the source; the test that removes the listener removes meta
        // 0.
        pools.addListener();
        SourceMeta& s = pools.addSource(1);
        switchOnEverything(s);
        // 0.5 units from the origin, a distance the decay stage still uses without raising it.
        s.setSourcePos({0.3f, 0.0f, 0.4f});
    }
    // The noise seed is block + 1, so each block gets different samples.
    FrameMap frames(int block) const { return {{1, mono(noise(256, block + 1))}}; }

    Pools pools;
    typename T::Stage stage;
};

using Stages = ::testing::Types<OcclusionStage, DecayStage, GainStage, DirectivityStage, DelayStage, NearfieldStage>;
TYPED_TEST_SUITE(SourceStagePattern, Stages);

// The first block proves the stage publishes; the null pools in the second block must then clear
// the output rather than repeat it.
TYPED_TEST(SourceStagePattern, WithoutThePoolsArrayNothingIsPublishedNotEvenTheLastBlock) {
    this->stage.process(this->frames(0), this->pools.get());
    ASSERT_EQ(this->stage.getOutput().size(), 1u);
    this->stage.process(this->frames(1), nullptr);
    EXPECT_TRUE(this->stage.getOutput().empty());
}

TYPED_TEST(SourceStagePattern, WithoutASourcePoolFramesPassOrNothingIsPublishedByTheStagesRule) {
    this->stage.process(this->frames(0), this->pools.get());
    this->pools.sources.reset();
    this->stage.process(this->frames(1), this->pools.get());
    EXPECT_EQ(this->stage.getOutput().size(), TypeParam::kRunsWithoutSourcePool ? 1u : 0u);
}

TYPED_TEST(SourceStagePattern, WithoutAListenerFramesStillPassThroughTheirPaths) {
    // Tests two ways of lacking a listener: first the meta is removed from the pool, then the
    // whole listener pool is dropped.
    this->pools.listeners->removeMeta(0);
    this->stage.process(this->frames(0), this->pools.get());
    EXPECT_EQ(this->stage.getOutput().size(), 1u);
    this->pools.listeners.reset();
    this->stage.process(this->frames(1), this->pools.get());
    EXPECT_EQ(this->stage.getOutput().size(), 1u);
}

TYPED_TEST(SourceStagePattern, AFrameWithoutAMetaStillGoesThroughAPath) {
    FrameMap in = this->frames(0);
    // Source 9 has no meta in the pool, yet it must come out beside source 1.
    in.emplace(9, mono(noise(256, 9)));
    this->stage.process(in, this->pools.get());
    const FrameMap out = this->stage.getOutput();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out.count(9));
}

TYPED_TEST(SourceStagePattern, PosesNeverSetOrFarOutOfRangeNeverPutANumberThatIsNotFiniteIntoTheOutput) {
        SourceMeta& s = *this->pools.sources->get(1);
    ListenerMeta& l = *this->pools.listeners->get(0);
    struct Case {
        std::array<float, 3> src;
        std::array<float, 4> srcRot;
        std::array<float, 3> lis;
        std::array<float, 4> lisRot;
    };
    // Squaring 1e30 gives 1e60, beyond float range, so any squared distance built from these
    // coordinates would overflow.
    const float big = 1e30f;
    for (const Case& c : {Case{{kUnset, kUnset, kUnset}, {kUnset, kUnset, kUnset, kUnset}, {0, 0, 0}, {0, 0, 0, 1}},
                          Case{{0, 0, 1}, {kUnset, kUnset, kUnset, kUnset}, {0, 0, 0}, {0, 0, 0, 1}},
                          Case{{big, -big, big}, {0.5f, 0.5f, 0.5f, 0.5f}, {-big, big, 0}, {0.5f, -0.5f, 0.5f, 0.5f}},
                          Case{{0, 0, 0.5f}, {0, 0, 0, 1}, {0, 0, 0}, {big, big, big, big}}}) {
        s.setSourcePos({c.src[0], c.src[1], c.src[2]});
        s.setSourceRot({c.srcRot[0], c.srcRot[1], c.srcRot[2], c.srcRot[3]});
        l.setListenerPos({c.lis[0], c.lis[1], c.lis[2]});
        l.setListenerRot({c.lisRot[0], c.lisRot[1], c.lisRot[2], c.lisRot[3]});
        // Three blocks per case, so filter state carried from one block into the next also gets to
        // meet the odd poses.
        for (int block = 0; block < 3; ++block) {
            this->stage.process(this->frames(block), this->pools.get());
            const auto out = this->stage.getOutput().at(1)->getRaw();
            // ASSERT stops at the first non-finite sample, so a broken case reports once instead
            // of once per sample.
            for (float v : out) ASSERT_TRUE(std::isfinite(v)) << c.src[0] << " " << c.lisRot[0];
        }
    }
}

}  // namespace
}  // namespace tavonuma
