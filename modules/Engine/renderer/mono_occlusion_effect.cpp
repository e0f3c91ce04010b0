#include "Engine/renderer/mono_occlusion_effect.h"

#include <cmath>

#include "Engine/renderer/biquad_batch.h"
#include "Engine/renderer/stage_pose.h"

namespace tavonuma {

namespace {

bool allFinite(const SourceMeta& s) {
    for (float v : {s.getOccFxCR(), s.getOccGain()[0], s.getOccGain()[1], s.getOccFreq()[0], s.getOccFreq()[1],
                    s.getOccQ()[0], s.getOccQ()[1]}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

void MonoOcclusionEffect::beforeRun(const tolv::proc::FrameMap& frames) {
    // Only the path occluded by frequency runs its filters.
    runAhead(pathes_, frames, [](const Path& path, const auto& frame) {
        const auto element = path.getElement();
        return element->filtersByFrequency() ? RunAhead{&element->highShelf(), frame} : RunAhead{};
    });
    // Each low pass is fed by its high shelf: it runs ahead from the shelf's block run ahead, where there is one.
    runAhead(pathes_, frames, [](const Path& path, const auto&) {
        const auto element = path.getElement();
        auto shelved = element->filtersByFrequency() ? element->highShelf().blockRunAhead() : nullptr;
        return shelved ? RunAhead{&element->lowPass(), std::move(shelved)} : RunAhead{};
    });
}

void MonoOcclusionEffect::configure(Path& path, const SourceMeta& source, const ListenerMeta*) {
    const uint32_t all = source.getAllOccEnable();
    // 2: the processor left this source alone this block; its path stays as the last block left it.
    if (all == 2) return;
    // A source without a position is not occluded, whatever results its meta still holds; nor is one whose
    // results are not numbers.
    if (all == 0 || !source.getCurrentState(OCCLUSION_ENABLE) || !pose::isSet(source.getSourcePos()) ||
        !allFinite(source)) {
        path.setBypassed(true);
        return;
    }
    path.setBypassed(false);
    const float absorb = static_cast<float>(source.getOccType());
    setKey(path, "absorb", absorb);
    if (absorb > 0.5f) {
        setKey(path, "free_gain", source.getOccGain()[0]);
        return;
    }
    setKey(path, "drywet", source.getOccFxCR());
    setKey(path, "hsf_gain", source.getOccGain()[0]);
    setKey(path, "hsf_freq", source.getOccFreq()[0]);
    setKey(path, "hsf_q", source.getOccQ()[0]);
    setKey(path, "lpf_freq", source.getOccFreq()[1]);
    setKey(path, "lpf_q", source.getOccQ()[1]);
    setKey(path, "lf_gain", source.getOccGain()[1]);
}

}  // namespace tavonuma
