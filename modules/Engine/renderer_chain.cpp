// The engine's fixed chain of 18 stages: which stage sits where, and whose output each one reads.
#include <memory>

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

std::vector<TavonumaEngineImpl::RendererInfo> TavonumaEngineImpl::createRendererList() {
    std::vector<RendererInfo> list(EFFECT_NUM);
    const auto put = [&list](RendererList at, std::shared_ptr<tolv::proc::AudioRenderer> stage, RendererList input) {
        list[at] = {std::move(stage), static_cast<size_t>(input)};
    };

    // Per source: the input frames, occlusion, distance decay, gain, directivity and the alignment delay.
    put(SOURCE_BUFFER, srcBuffer_, SOURCE_BUFFER);
    put(MONO_OCCLUSION, std::make_shared<MonoOcclusionEffect>(), SOURCE_BUFFER);
    put(SOUND_DECAY, std::make_shared<SDEffect>(), MONO_OCCLUSION);
    put(SOURCE_GAIN, std::make_shared<SourceGainEffect>(), SOUND_DECAY);
    put(SOURCE_DIRECTIVITY, std::make_shared<SourceDirectivityEffect>(), SOURCE_GAIN);
    put(SOURCE_DRC_DELAY, std::make_shared<DelayEffect>(), SOURCE_DIRECTIVITY);

    // From the delay: the near field, the reverb branch (room membership, send mix, late reverb) and the plain
    // stereo mix of the sources whose spatializer is off.
    auto nearfield = std::make_shared<NearfieldEffect>();
    put(NEARFIELD, nearfield, SOURCE_DRC_DELAY);
    auto reverbOn = std::make_shared<ReverbOnEffect>(frameLen_, samplingRate_);
    put(REVERB_ON, reverbOn, SOURCE_DRC_DELAY);
    auto sendMixer = std::make_shared<ReverbOnMixerEffect>(samplingRate_, frameLen_, 2);
    sendMixer->addRenderer(reverbOn);
    put(REVERB_ON_MIXER, sendMixer, REVERB_ON);
    auto lateReverb = std::make_shared<LateReverbEffect>(frameLen_);
    lateReverb->readMarksOf(reverbOn);
    put(LATE_REVERB, lateReverb, REVERB_ON_MIXER);
    auto spatializerOff = std::make_shared<SpatializerOffEffectRvbOff>(false);
    put(SPATIALIZER_OFF_REVERB_OFF, spatializerOff, SOURCE_DRC_DELAY);

    // The spatialised branch takes the directivity output, ahead of the alignment delay: the binaural decoder's
    // own latency is what the delay lines the other branches up with.
    // The encoder stage sums the frames it writes while they are in the cache; the mixer takes that sum when it
    // is the one it would make.
    auto encoder = std::make_shared<AmbiEncoderEffectRvbOff>(frameLen_);
    auto ambisonicMixer = std::make_shared<MixerEffectRvbOff>(frameLen_);
    auto encodedSum = std::make_shared<EncodedSum>();
    encoder->handSumsTo(encodedSum);
    ambisonicMixer->takeSumsFrom(encodedSum);
    put(AMBISONIC_ENCODER_REVERB_OFF, encoder, SOURCE_DIRECTIVITY);
    put(AMBISONIC_MIXER_REVERB_OFF, ambisonicMixer, AMBISONIC_ENCODER_REVERB_OFF);
    auto binaural = std::make_shared<AmbiSheHrtfEffect>();
    put(AMBISONIC_DECODER_REVERB_OFF, binaural, AMBISONIC_MIXER_REVERB_OFF);

    // The final mix of the four branches, then the master chain on interleaved stereo.
    auto finalMixer = std::make_shared<EngineMixerEffect>(samplingRate_, frameLen_, 2);
    finalMixer->addRenderer(lateReverb);
    finalMixer->addRenderer(binaural);
    finalMixer->addRenderer(spatializerOff);
    finalMixer->addRenderer(nearfield);
    put(FINAL_MIXER, finalMixer, AMBISONIC_DECODER_REVERB_OFF);
    put(LISTENER_GAIN, std::make_shared<ListenerGainEffect>(), FINAL_MIXER);
    put(LISTENER_DRC, std::make_shared<ListenerDrcEffect>(), LISTENER_GAIN);
    put(WATERMARK, std::make_shared<WatermarkEffect>(), LISTENER_DRC);
    return list;
}

std::pair<size_t, size_t> TavonumaEngineImpl::refusedWatermarkText() const {
    if (rendererList_.size() <= WATERMARK) return {0, 0};
    const auto* stage = dynamic_cast<const WatermarkEffect*>(rendererList_[WATERMARK].renderer.get());
    if (stage == nullptr || stage->refusedTextLength() == 0) return {0, 0};
    return {stage->refusedTextLength(), stage->longestTextLength()};
}

}  // namespace tavonuma
