/*
 * Mixes the sources that skip spatialization into one mono sum and copies it into both halves of a
 * two-channel frame. For each source it keeps the spatializer flag seen the block before: a change
 * scales that block by the fade-out or fade-in weights, and a flag still off adds the frame at
 * full level. reserve() sets up the flag entry and, once the block shape is known, the mix and
 * output frames before any block runs; otherwise process() builds the mix from its first frame.
 */
#include "Engine/renderer/spatializer_off_effect.h"

#include <algorithm>
#include <cassert>

#include "Engine/engine_util.h"
#include "Engine/renderer/block_ramp.h"
#include "Engine/renderer/stage_pose.h"
#include "Engine/renderer/stage_util.h"
#include "basic/simd_util.h"
#include "proc/frame_map_update.h"

namespace tavonuma {

void SpatializerOffEffectRvbOff::reserve(int id) {
    // try_emplace keeps a flag already remembered for an id reserved again.
    lastSpatializerEnable_.try_emplace(id, false);
    outMap_.reserve(1);
    // With no block shape yet nothing can be sized; process() then sizes the mix from its first
    // frame.
    if (blockRate_ == 0 || blockLength_ == 0) return;
    if (!monoMixerResult_) makeMix(blockRate_, blockLength_);
    outStereo_.prepare(2, blockRate_, blockLength_);
}

void SpatializerOffEffectRvbOff::makeMix(size_t rate, size_t length) {
    monoMixerResult_ = tolv::basic::Frame::create(1, rate, length);
    blockRamp(true, length, fadeIn_);
    blockRamp(false, length, fadeOut_);
}

void SpatializerOffEffectRvbOff::process(const tolv::proc::FrameMap& frames, const void* pools) {
    // Every way out publishes exactly what is put here: the mix, or nothing.
    tolv::proc::FrameMapUpdate published(outMap_);
    if (pools == nullptr || frames.empty()) return;
    const auto& sources = decodeSrcMetaPool(pools);
    if (!sources) return;

    if (!monoMixerResult_) {
        const auto first =
            std::find_if(frames.begin(), frames.end(), [](const auto& e) { return e.second != nullptr; });
        if (first == frames.end()) return;
        // The first non-null frame fixes the mix's length and rate for every later block.
        makeMix(first->second->getSamplingRate(), first->second->getBufferLength());
    }
    auto& mix = monoMixerResult_->getRaw();
    // The mix accumulates, so it is cleared at the start of each block.
    std::fill(mix.begin(), mix.end(), 0.0f);
    const size_t n = mix.size();
    assert(fadeIn_.size() == n && fadeOut_.size() == n);
    bool mixed = false;

    for (const auto& [id, frame] : frames) {
        // A frame of another length would be read past its end or only in part: left out.
        if (!frame || frame->getBufferLength() != n || frame->getRaw().size() != n) continue;
        bool& last = lastSpatializerEnable_.try_emplace(id, false).first->second;
        const SourceMeta* meta = sources->find(id);
        if (meta == nullptr) continue;

        bool changed = false;
        // An unset position turns the flag off without counting as a change: a source that was on
        // is then mixed at full level at once, with no fade.
        if (!pose::isSet(meta->getSourcePos())) {
            last = false;
        } else {
            const bool on = meta->getCurrentState(SPATIALIZER_ENABLE);
            if (last != on) {
                last = on;
                changed = true;
            }
        }

        const float* x = frame->getRaw().data();
        if (changed) {
            // Switched on: fades out of the mix; switched off: fades in.
            tolv::basic::mixScaledWithSimd(mix.data(), x, last ? fadeOut_.data() : fadeIn_.data(), n);
            mixed = true;
        } else if (!last) {
            tolv::basic::mixWithSimd(mix.data(), x, n);
            mixed = true;
        }
    }
    // With no source mixed nothing is published, so no silent frame goes downstream.
    if (!mixed) return;

    const auto& out = outStereo_.next(2, monoMixerResult_->getSamplingRate(), n);
    auto& y = out->getRaw();
    // Left block takes samples 0..n-1, right block n..2n-1, both the same sum.
    std::copy(mix.begin(), mix.end(), y.begin());
    std::copy(mix.begin(), mix.end(), y.begin() + static_cast<std::ptrdiff_t>(n));
    published.put(0, out);
}

}  // namespace tavonuma
