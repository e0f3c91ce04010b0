#include "Engine/renderer/mixer_effect_rvb_off.h"

#include <algorithm>

#include "Engine/renderer/pending_adds.h"
#include "Engine/renderer/stage_util.h"
#include "basic/simd_util.h"
#include "proc/frame_map_update.h"

namespace tavonuma {

namespace {

// Adds `in` (channel blocks of `length` samples) into `out`, sample j of every block weighted `start` + j x
// `step`, the weights written once into `weights` for all the blocks.
void addFadedBlocks(const float* in, float* out, size_t channels, size_t length, float start, float step,
                    std::vector<float>& weights) {
    if (weights.size() != length) weights.assign(length, 0.0f);
    for (size_t j = 0; j < length; ++j) weights[j] = start + static_cast<float>(j) * step;
    for (size_t c = 0; c < channels; ++c)
        tolv::basic::mixScaledWithSimd(out + c * length, in + c * length, weights.data(), length);
}

}  // namespace

void MixerEffectRvbOff::release(int id) {
    lastSpatializerEnable_.erase(id);
    lastSpaRvbEnable_.erase(id);
    Base::release(id);
}

void MixerEffectRvbOff::process(const tolv::proc::FrameMap& frames, const void* pools) {
    if (frames.empty() || !frames.begin()->second) {
        outputMap_.clear();
        return;
    }

    const auto& first = *frames.begin()->second;
    const size_t channels = first.getChannelCount();
    const size_t length = first.getBufferLength();
    auto& out = frames_.next(channels, first.getSamplingRate(), length)->getRaw();
    std::fill(out.begin(), out.end(), 0.0f);

    const SourceMetaPool* sources = findSources(pools);
    // A one-sample block keeps its one sample at the gain the fade starts from.
    const float step = length > 1 ? 1.0f / static_cast<float>(length - 1) : 0.0f;
    static const SourceMetaPool::MetaMap kNoMetas;
    AscendingWalk metas(sources ? sources->getPool() : kNoMetas);
    auto spatializerHint = lastSpatializerEnable_.begin();
    auto roomHint = lastSpaRvbEnable_.begin();
    PendingAdds pending(out.data(), out.size());
    for (const auto& [id, frame] : frames) {
        bool& spatializer = rememberInOrder(lastSpatializerEnable_, spatializerHint, id, false);
        const auto* meta = metas.find(id);
        if (meta == nullptr || !*meta) continue;
        const SourceMeta* source = meta->get();
        bool& roomEnable = rememberInOrder(lastSpaRvbEnable_, roomHint, id, false);
        const bool spatialized = source->getCurrentState(SPATIALIZER_ENABLE);
        const bool switched = followSpatializerSwitch(spatializer, *source);
        roomEnable = !isPositionUnset(*source) && source->getCurrentState(SOURCE_ROOM_ENABLE);
        // Neither spatialised nor sent to the room, and no fade to finish: nothing to add.
        if (!spatializer && !roomEnable && !switched) continue;
        if (!frame || frame->getRaw().size() != out.size()) continue;
        if (switched) {
            // Out from full to 0 when switched off, in from 0 to full when switched on. The additions asked for
            // before it are made first.
            pending.flush();
            addFadedBlocks(frame->getRaw().data(), out.data(), channels, length, spatialized ? 0.0f : 1.0f,
                           spatialized ? step : -step, rampWeights_);
        } else if (spatialized) {
            pending.add(frame->getRaw().data());
        }
        // Otherwise the source is off: it adds silence, or nothing.
    }
    pending.flush();
    tolv::proc::FrameMapUpdate(outputMap_).put(0, frames_.current());
}

}  // namespace tavonuma
