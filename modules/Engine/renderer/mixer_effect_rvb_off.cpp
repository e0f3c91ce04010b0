#include "Engine/renderer/mixer_effect_rvb_off.h"

#include <algorithm>

#include "Engine/renderer/pending_adds.h"
#include "Engine/renderer/stage_util.h"
#include "basic/simd_util.h"
#include "basic/written_reserve.h"
#include "proc/frame_map_update.h"

namespace tavonuma {

void MixerEffectRvbOff::release(int id) {
    lastSpatializerEnable_.erase(id);
    lastSpaRvbEnable_.erase(id);
    Base::release(id);
}

void MixerEffectRvbOff::reserve(int id) {
    lastSpatializerEnable_.try_emplace(id, false);
    lastSpaRvbEnable_.try_emplace(id, false);
    tolv::basic::reserveWritten(additions_, lastSpatializerEnable_.size());
    // A sum this stage makes itself, when the encoder stage's is not taken (without a listener, for one), has the
    // shape of the encoder's: its frames are made now too. The encoder stage, ahead in the chain, has prepared its
    // own for the new source already.
    if (encoded_ && blockRate_ != 0 && blockLength_ != 0 && encoded_->preparedChannels() != 0)
        frames_.prepare(encoded_->preparedChannels(), blockRate_, blockLength_);
}

void MixerEffectRvbOff::process(const tolv::proc::FrameMap& frames, const void* pools) {
    tookEncoded_ = false;
    if (frames.empty() || !frames.begin()->second) {
        if (encoded_) encoded_->take({}, 0, 0, 0);  // this block's sum, if any, is not for a later one
        outputMap_.clear();
        return;
    }

    const auto& first = *frames.begin()->second;
    const size_t channels = first.getChannelCount();
    const size_t length = first.getBufferLength();
    const size_t size = channels * length;

    const SourceMetaPool* sources = findSources(pools);
    additions_.clear();
    for (const auto& [id, frame] : frames) {
        bool& spatializer = lastSpatializerEnable_.try_emplace(id, false).first->second;
        const SourceMeta* source = sources ? sources->find(id) : nullptr;
        if (source == nullptr) continue;
        bool& roomEnable = lastSpaRvbEnable_.try_emplace(id, false).first->second;
        const bool spatialized = source->getCurrentState(SPATIALIZER_ENABLE);
        const bool switched = followSpatializerSwitch(spatializer, *source);
        roomEnable = !isPositionUnset(*source) && source->getCurrentState(SOURCE_ROOM_ENABLE);
        // Neither spatialised nor sent to the room, and no fade to finish: nothing to add.
        if (!spatializer && !roomEnable && !switched) continue;
        if (!frame || frame->getRaw().size() != size) continue;
        if (switched) {
            // Out from full to 0 when switched off, in from 0 to full when switched on.
            additions_.push_back({frame.get(), spatialized ? SumKind::FadeIn : SumKind::FadeOut});
        } else if (spatialized) {
            additions_.push_back({frame.get(), SumKind::Whole});
        }
        // Otherwise the source is off: it adds silence, or nothing.
    }

    if (encoded_) {
        if (auto sum = encoded_->take(additions_, channels, first.getSamplingRate(), length)) {
            tookEncoded_ = true;
            tolv::proc::FrameMapUpdate(outputMap_).put(0, std::move(sum));
            return;
        }
    }
    sumHere(channels, first.getSamplingRate(), length);
}

void MixerEffectRvbOff::sumHere(size_t channels, size_t rate, size_t length) {
    auto& out = frames_.next(channels, rate, length)->getRaw();
    std::fill(out.begin(), out.end(), 0.0f);
    PendingAdds pending(out.data(), out.size());
    for (const auto& addition : additions_) {
        const float* in = addition.frame->getRaw().data();
        if (addition.kind == SumKind::Whole) {
            pending.add(in);
            continue;
        }
        // A fade: the additions asked for before it are made first. Sample j of every block is weighted the same.
        pending.flush();
        blockRamp(addition.kind == SumKind::FadeIn, length, rampWeights_);
        for (size_t c = 0; c < channels; ++c)
            tolv::basic::mixScaledWithSimd(out.data() + c * length, in + c * length, rampWeights_.data(), length);
    }
    pending.flush();
    tolv::proc::FrameMapUpdate(outputMap_).put(0, frames_.current());
}

}  // namespace tavonuma
