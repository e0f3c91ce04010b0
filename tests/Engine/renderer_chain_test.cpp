// The product's chain as buildPath assembles it: which stage sits where, whose output each reads, and what the two
// mixing stages sum.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Engine/renderer/ambi_encoder_effect_rvb_off.h"
#include "Engine/renderer/ambi_she_hrtf_effect.h"
#include "Engine/renderer/delay_effect.h"
#include "Engine/renderer/engine_mixer_effect.h"
#include "Engine/renderer/late_reverb_effect.h"
#include "Engine/renderer/listener_drc_effect.h"
#include "Engine/renderer/listener_gain_effect.h"
#include "Engine/renderer/mixer_effect_rvb_off.h"
#include "Engine/renderer/mono_occlusion_effect.h"
#include "Engine/renderer/nearfield_effect.h"
#include "Engine/renderer/reverb_on_effect.h"
#include "Engine/renderer/reverb_on_mixer_effect.h"
#include "Engine/renderer/sound_decay_effect.h"
#include "Engine/renderer/source_directivity_effect.h"
#include "Engine/renderer/source_gain_effect.h"
#include "Engine/renderer/spatializer_off_effect.h"
#include "Engine/renderer/watermark_effect.h"
#include "Engine/tavonuma_engine_impl.h"

namespace tavonuma {
namespace {

using Renderer = tolv::proc::AudioRenderer;

// The engine as createEngine makes it (constructed, then buildPath through the interface), with its lists in
// view.
class ChainView : public TavonumaEngineImpl {
public:
    // Calling buildPath through the base pointer makes it go through virtual dispatch, the same
    // route a caller of the interface takes.
    ChainView(uint32_t rate, uint32_t frameLen) : TavonumaEngineImpl(rate, frameLen) {
        static_cast<TavonumaEngine*>(this)->buildPath();
    }
    // Read-only views of the protected lists; stage(i) uses at(), so an index beyond the chain
    // throws instead of reading past the end.
    const std::vector<RendererInfo>& stages() const { return rendererList_; }
    const std::vector<std::shared_ptr<tolv::proc::IMetaProcessor>>& processors() const { return processorList_; }
    const Renderer* stage(size_t i) const { return rendererList_.at(i).renderer.get(); }
};

// True when r is a Stage or derives from one; a null pointer gives false.
template <class Stage>
bool is(const Renderer* r) {
    return dynamic_cast<const Stage*>(r) != nullptr;
}

TEST(RendererChain, EighteenStagesEachReadingItsInputStage) {
    struct Row {
        size_t input;
        std::function<bool(const Renderer*)> isExpected;
    };
    // Row i describes stage i, and its number is the index of the stage whose output that stage
    // reads. Stages 6, 7 and 10 all read stage 5, and stage 11 reads stage 4, so the chain
    // branches after the delay stage and after the directivity stage.
    const Row rows[] = {
        {0, is<SourceBufferRenderer>},       {0, is<MonoOcclusionEffect>},        {1, is<SDEffect>},
        {2, is<SourceGainEffect>},           {3, is<SourceDirectivityEffect>},    {4, is<DelayEffect>},
        {5, is<NearfieldEffect>},            {5, is<ReverbOnEffect>},             {7, is<ReverbOnMixerEffect>},
        {8, is<LateReverbEffect>},           {5, is<SpatializerOffEffectRvbOff>}, {4, is<AmbiEncoderEffectRvbOff>},
        {11, is<MixerEffectRvbOff>},         {12, is<AmbiSheHrtfEffect>},         {13, is<EngineMixerEffect>},
        {14, is<ListenerGainEffect>},        {15, is<ListenerDrcEffect>},         {16, is<WatermarkEffect>},
    };
    const ChainView engine(48000, 1024);
    // Asserted first so the loop never indexes rows past the chain's real length.
    ASSERT_EQ(engine.stages().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(engine.stages()[i].inputFromRenderer, rows[i].input) << "stage " << i;
        EXPECT_TRUE(rows[i].isExpected(engine.stage(i))) << "stage " << i;
    }
    // The spatializer-off stage is the chain's plain branch, not a reverb path.
    EXPECT_FALSE(dynamic_cast<const SpatializerOffEffectRvbOff&>(*engine.stage(10)).isReverbOnPath());
    // Exactly one processor sits beside the stages: the occlusion one.
    ASSERT_EQ(engine.processors().size(), 1u);
    EXPECT_NE(dynamic_cast<const OccProcessor*>(engine.processors()[0].get()), nullptr);
}

TEST(RendererChain, ASecondBuildPathKeepsEveryObject) {
    ChainView engine(48000, 1024);
    // Copies taken before the second call; comparing the shared pointers afterwards checks object
    // identity, not equal contents.
    const auto stages = engine.stages();
    const auto processors = engine.processors();
    engine.buildPath();
    ASSERT_EQ(engine.stages().size(), stages.size());
    for (size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(engine.stages()[i].renderer, stages[i].renderer) << "stage " << i;
        EXPECT_EQ(engine.stages()[i].inputFromRenderer, stages[i].inputFromRenderer) << "stage " << i;
    }
    // Vector equality of shared pointers: the same count, the same objects and the same order.
    EXPECT_EQ(engine.processors(), processors);
}

TEST(RendererChain, MixersSumTheirBranchesInAFixedOrderInStereoAtTheEnginesRateAndLength) {
    struct Mixer {
        size_t at;
        std::vector<size_t> inputs;  // in the order they are summed
    };
    // The reverb-on mixer sums only the reverb-on stage; the final mixer sums four branches, late
    // reverb first and near field last.
    const Mixer mixers[] = {
        {TavonumaEngineImpl::REVERB_ON_MIXER, {TavonumaEngineImpl::REVERB_ON}},
        {TavonumaEngineImpl::FINAL_MIXER,
         {TavonumaEngineImpl::LATE_REVERB, TavonumaEngineImpl::AMBISONIC_DECODER_REVERB_OFF,
          TavonumaEngineImpl::SPATIALIZER_OFF_REVERB_OFF, TavonumaEngineImpl::NEARFIELD}},
    };
    // Two rate and block-length pairs, so a mixer holding fixed values instead of the engine's
    // would fail one of them.
    for (const auto& [rate, frameLen] : {std::pair<uint32_t, uint32_t>{48000, 1024}, {16000, 256}}) {
        const ChainView engine(rate, frameLen);
        for (const Mixer& m : mixers) {
            SCOPED_TRACE("mixer at " + std::to_string(m.at) + ", " + std::to_string(rate) + " Hz");
            // A stage at that index that is not a MixingStage fails the assert instead of being
            // dereferenced.
            const auto* mixer = dynamic_cast<const MixingStage*>(engine.stage(m.at));
            ASSERT_NE(mixer, nullptr);
            ASSERT_EQ(mixer->getInputs().size(), m.inputs.size());
            for (size_t k = 0; k < m.inputs.size(); ++k) {
                // Raw pointers are compared, so each input must be the very stage object in the
                // chain, in that position in the summing order.
                EXPECT_EQ(mixer->getInputs()[k].get(), engine.stage(m.inputs[k])) << "input " << k;
            }
            // Stereo at both rates.
            EXPECT_EQ(mixer->getChannelCount(), 2u);
            EXPECT_EQ(mixer->getSampleRate(), rate);
            EXPECT_EQ(mixer->getBufferLength(), frameLen);
        }
    }
}

}  // namespace
}  // namespace tavonuma
