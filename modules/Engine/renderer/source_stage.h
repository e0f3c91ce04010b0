#pragma once
// The pattern every per-source stage of the engine follows, written once. Each block:
//  1. without the pools array the stage publishes nothing (it never republishes the previous block's frames);
//  2. a stage that needs the listener and finds no listener meta (id 0) runs every frame through its path as the
//     path stands, and sets nothing;
//  3. without a source pool a stage either does the same or publishes nothing, by its policy;
//  4. for every frame, in ascending id, whose source has a meta: the id's path gets the meta's sampling rate
//     first, then the stage's bypass flag and keys (configure);
//  5. every frame runs through its id's path (a frame without a meta through the path's current settings).
// Nothing here throws; a stage's configure must not either.
//
// The paths come from the stage template, with its release/reserve hooks: the engine reserves a source's paths
// when the source is created and releases them when it is destroyed. Whatever a new source's first block would set
// up in its path is set up there, in reserve() below, on the creating thread, so that a block in which many sources
// sound for the first time costs little more than their later blocks. That is all of it, and the path keeps
// nothing of it past its first block:
//  - the path runs at the engine's rate, which is every source's: its elements' rate set-up (filter designs,
//    resets) is made, and step 4 finds the rate unchanged. The rate is set ahead only (BasicPath::setRateAhead):
//    a path whose first run comes before any block gave it a rate (no listener yet for a stage that needs one, a
//    frame without a meta) runs as a new path stands, at no rate;
//  - the element is settled as its first bypassed block would leave it (Filter::settleBypassed: the occlusion
//    runs its inner nodes bypassed, the near field publishes its silence; the other elements have nothing to
//    settle). A first block that goes another way finds the element as a new one: the element gives the settling
//    up itself when anything but that bypassed block reaches it.
// The blocks sound the same, bit for bit, as in a stage that set nothing up ahead.
#include <cstdint>
#include <string>

#include "Engine/engine_util.h"
#include "Engine/renderer/stage_util.h"
#include "proc/audio_effect.h"

namespace tavonuma {

struct SourceStagePolicy {
    bool needsListener = false;         // configure reads the listener meta
    bool runWithoutSourcePool = false;  // without a source pool frames still go through their paths
};

// What every per-source stage tells of its sources' paths, whatever its element: for the checks of the chain.
class SourcePaths {
public:
    // The rate the path of source `id` runs at: 0 for a path no rate has reached, or for an id without a path.
    virtual uint32_t pathRate(int id) = 0;

protected:
    ~SourcePaths() = default;
};

template <class T>
class SourceStage : public tolv::proc::AudioEffect<T, 10>, public SourcePaths {
public:
    using Base = tolv::proc::AudioEffect<T, 10>;
    using Path = typename Base::Path;

    void process(const tolv::proc::FrameMap& frames, const void* pools) override {
        if (pools == nullptr) {
            this->outputs_.clear();
            return;
        }
        const ListenerMeta* listener = nullptr;
        if (policy_.needsListener) {
            if (const auto& listeners = decodeLisMetaPool(pools)) {
                const auto it = listeners->getPool().find(0);
                if (it != listeners->getPool().end()) listener = it->second.get();
            }
            if (listener == nullptr) {
                Base::process(frames, nullptr);
                return;
            }
        }
        const auto& sources = decodeSrcMetaPool(pools);
        if (!sources) {
            if (policy_.runWithoutSourcePool)
                Base::process(frames, nullptr);
            else
                this->outputs_.clear();
            return;
        }
        for (const auto& entry : frames) {
            const SourceMeta* meta = sources->find(entry.first);
            if (meta == nullptr) continue;
            Path& path = this->getPath(entry.first);
            path.setSampleRate(meta->getSampleRate());
            configure(path, *meta, listener);
        }
        beforeRun(frames);
        Base::process(frames, pools);
    }

    // Takes the source's path, and sets up in a new one what its first block would (see above).
    void reserve(int id) override {
        const bool isNew = !this->hasPath(id);
        Base::reserve(id);
        if (!isNew || this->blockRate_ == 0 || !this->hasPath(id)) return;
        Path& path = this->getPath(id);
        path.setRateAhead(this->blockRate_);
        path.getElement()->settleBypassed(this->blockRate_, this->blockLength_);
    }

    uint32_t pathRate(int id) override { return this->hasPath(id) ? this->getPath(id).getSampleRate() : 0; }

protected:
    explicit SourceStage(SourceStagePolicy policy) : policy_(policy) {}

    // Sets one source's bypass flag and keys; its path already runs at the source's rate. `listener` is the
    // listener meta for a stage whose policy needs it, null otherwise.
    virtual void configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) = 0;
    // Called once every path is configured, just before the paths run on `frames`.
    virtual void beforeRun(const tolv::proc::FrameMap& /*frames*/) {}

    template <typename V>
    static void setKey(Path& path, const std::string& key, V value) {
        static_assert(sizeof(V) == 4, "the stages' keys are 4-byte values");
        path.setParam(key, &value, sizeof value);
    }

private:
    SourceStagePolicy policy_;
};

}  // namespace tavonuma
