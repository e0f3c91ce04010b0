// A host that creates and destroys sources all the time while blocks render keeps the engine's memory bounded:
// whatever the engine holds per source (registry entries, activity states, metas, stage paths, remembered
// switches, occlusion ratios) follows the live sources, not the sources ever made. It runs no threads, so it
// sits with the host-level tests rather than among the engine tests that run under the thread sanitizer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <deque>
#include <vector>

#include "Engine/renderer/ambi_encoder_effect_rvb_off.h"
#include "Engine/renderer/ambi_she_hrtf_effect.h"
#include "Engine/renderer/delay_effect.h"
#include "Engine/renderer/late_reverb_effect.h"
#include "Engine/renderer/listener_drc_effect.h"
#include "Engine/renderer/listener_gain_effect.h"
#include "Engine/renderer/mixer_effect_rvb_off.h"
#include "Engine/renderer/mono_occlusion_effect.h"
#include "Engine/renderer/nearfield_effect.h"
#include "Engine/renderer/sound_decay_effect.h"
#include "Engine/renderer/source_directivity_effect.h"
#include "Engine/renderer/source_gain_effect.h"
#include "Engine/renderer/spatializer_off_effect.h"
#include "Engine/renderer/watermark_effect.h"
#include "Engine/tavonuma_engine_impl.h"
#include "engine_api/general/material.h"
#include "heap_in_use.h"

namespace tavonuma {
namespace {

using tolv::testing::heapInUse;

// What the engine holds, counted.
struct Holdings {
    size_t sources = 0;         // registry entries, active and set aside
    size_t statuses = 0;        // activity states
    size_t inputFrames = 0;     // current and set-aside input frames
    size_t metas = 0;           // live source metas
    size_t pathsInUse = 0;      // stage paths held by an id, summed over the stages
    size_t freePaths = 0;       // ready paths in the stages' free lists
    size_t maxPathsInUse = 0;   // the most any one stage holds
    size_t maxFreePaths = 0;
    size_t remembered = 0;      // spatializer switches the plain-mix stage remembers
    size_t occlusionRatios = 0;  // (source, occluder) ratios the occlusion processor keeps
};

class ChurnEngine : public TavonumaEngineImpl {
public:
    ChurnEngine(uint32_t rate, uint32_t frameLen) : TavonumaEngineImpl(rate, frameLen) { buildPath(); }

    Holdings holdings(int occluder) const {
        Holdings h;
        h.sources = sources_.size() + sourcesStashed_.size();
        h.statuses = sourcesStatus_.size();
        h.inputFrames = sourceBuffer_.size() + sourceBufferStashed_.size();
        h.metas = sourceMetaPool_->getMetaNum();
        for (const auto& stage : rendererList_) countPaths(stage.renderer.get(), h);
        h.remembered = dynamic_cast<const SpatializerOffEffectRvbOff&>(*rendererList_[SPATIALIZER_OFF_REVERB_OFF].renderer)
                           .rememberedCount();
        for (int id = 0; id < SOURCE_ID_LIMIT; ++id) h.occlusionRatios += occProcessor()->storedRatio(id, occluder) >= 0.0f;
        return h;
    }

private:
    template <class Stage>
    static bool addPaths(const tolv::proc::AudioRenderer* r, Holdings& h) {
        const auto* stage = dynamic_cast<const Stage*>(r);
        if (stage == nullptr) return false;
        h.pathsInUse += stage->getOccupiedCount();
        h.freePaths += stage->getAvailableCount();
        h.maxPathsInUse = std::max(h.maxPathsInUse, stage->getOccupiedCount());
        h.maxFreePaths = std::max(h.maxFreePaths, stage->getAvailableCount());
        return true;
    }
    static void countPaths(const tolv::proc::AudioRenderer* r, Holdings& h) {
        addPaths<MonoOcclusionEffect>(r, h) || addPaths<SDEffect>(r, h) || addPaths<SourceGainEffect>(r, h) ||
            addPaths<SourceDirectivityEffect>(r, h) || addPaths<DelayEffect>(r, h) || addPaths<NearfieldEffect>(r, h) ||
            addPaths<LateReverbEffect>(r, h) || addPaths<AmbiEncoderEffectRvbOff>(r, h) ||
            addPaths<MixerEffectRvbOff>(r, h) || addPaths<AmbiSheHrtfEffect>(r, h) ||
            addPaths<ListenerGainEffect>(r, h) || addPaths<ListenerDrcEffect>(r, h) || addPaths<WatermarkEffect>(r, h);
    }
};

TEST(SourceChurn, HundredThousandSourcesMadeAndDestroyedWhileRenderingLeaveTheEngineAsLargeAsItsLiveSources) {
    constexpr uint32_t kFrameLen = 64;
    constexpr size_t kLive = 24;           // sources alive at any time
    constexpr size_t kPerBlock = 12;       // created (and as many destroyed) between two blocks
    constexpr size_t kCycles = 100000;     // create/destroy cycles; source ids run past 65,535 and are reused
    constexpr size_t kWarmUp = 4000;
    ChurnEngine engine(8000, kFrameLen);
    engine.createListener();
    engine.getListener(0)->enableFeature(0);  // watermark on; its text below
    ListenerProp listener;
    listener.watermarkEnable = 1;
    listener.watermarkString = "CHURN";
    engine.getListener(0)->setParam(-1, &listener);
    const int room = engine.createRoom();
    engine.getRoom(room)->setSize(10.0f, 4.0f, 10.0f);
    const int occluder = engine.createOccluder();
    TavonumaProperty& occ = *engine.getOccluder(occluder);
    occ.setPosition(0.0f, 0.0f, 1.5f);
    occ.setSize(4.0f, 4.0f, 0.2f);
    occ.setParam(0, static_cast<float>(CONCRETE));
    occ.setParam(8, 1.0f);  // a box

    struct Live {
        int id;
        bool sounds;
    };
    std::deque<Live> live;
    std::vector<float> input(kFrameLen), out(2 * kFrameLen);
    for (size_t i = 0; i < kFrameLen; ++i) input[i] = 0.2f * std::sin(0.3f * static_cast<float>(i));
    Holdings warm;
    size_t warmHeap = 0;
    for (size_t cycle = 0; cycle < kCycles; ++cycle) {
        // A new source, each with another mix of features, in front of the listener and behind the occluder.
        const int id = engine.createSource(1);
        ASSERT_GE(id, 0) << "cycle " << cycle;
        TavonumaProperty& s = *engine.getSource(id);
        s.setParam(3, -6.0f);
        s.setPosition(0.3f * static_cast<float>(cycle % 7) - 1.0f, 0.0f, 0.5f + static_cast<float>(cycle % 5));
        for (int feature = 0; feature < 6; ++feature) {
            if ((cycle >> feature) & 1u) s.enableFeature(feature);
            else s.disableFeature(feature);
        }
        // Two sources in three are made and dropped without ever sounding, as a host preparing sources ahead
        // would; the third sounds in the two blocks it lives.
        live.push_back({id, cycle % 3 == 0});
        if (live.size() > kLive) {
            engine.destroySource(live.front().id);
            live.pop_front();
        }
        if (cycle % kPerBlock == kPerBlock - 1) {
            for (size_t k = 0; k < live.size(); ++k) {
                // One block in eight goes without a tick, so sources are silenced and set aside as well.
                if (!live[k].sounds || (cycle / kPerBlock + k) % 8 == 0) continue;
                engine.fillInputData(live[k].id, input.data(), kFrameLen, 1);
                engine.updateSourceCount(live[k].id);
            }
            engine.getEngineOut(out.data(), kFrameLen);
            ASSERT_TRUE(engine.lastBlockFailure().empty()) << engine.lastBlockFailure();
        }
        if (cycle + 1 == kWarmUp) {
            warm = engine.holdings(occluder);
            warmHeap = heapInUse();
        }
    }

    // The sources destroyed while they sounded leave the chain with the block that rings them out and the next
    // one; the host's next create or destroy call (here one that names no room) frees what they held.
    engine.getEngineOut(out.data(), kFrameLen);
    engine.getEngineOut(out.data(), kFrameLen);
    engine.destroyRoom(-1);
    const Holdings end = engine.holdings(occluder);
    // Exactly the live sources, no leftovers of the 100,000 made.
    EXPECT_EQ(end.sources, kLive);
    EXPECT_EQ(end.statuses, kLive);
    EXPECT_EQ(end.metas, kLive);
    EXPECT_LE(end.inputFrames, kLive);
    EXPECT_LE(end.remembered, kLive);
    EXPECT_LE(end.occlusionRatios, kLive);
    // Each stage holds a path per live source at most, and a bounded free list.
    EXPECT_LE(end.maxPathsInUse, kLive);
    EXPECT_LE(end.maxFreePaths, 3 * 10u);
    // Nothing grew after the warm-up.
    EXPECT_LE(end.pathsInUse, warm.pathsInUse);
    EXPECT_LE(end.pathsInUse + end.freePaths, warm.pathsInUse + warm.freePaths);
    EXPECT_LE(end.inputFrames, warm.inputFrames + kLive);
    EXPECT_LE(heapInUse(), warmHeap + 64 * 1024) << "heap at warm-up " << warmHeap;
}

}  // namespace
}  // namespace tavonuma
