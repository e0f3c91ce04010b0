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
// when the source is created and releases them when it is destroyed.
#include <memory>
#include <string>

#include "Engine/engine_util.h"
#include "Engine/renderer/stage_util.h"
#include "proc/audio_effect.h"

namespace tavonuma {

struct SourceStagePolicy {
    bool needsListener = false;         // configure reads the listener meta
    bool runWithoutSourcePool = false;  // without a source pool frames still go through their paths
};

template <class T>
class SourceStage : public tolv::proc::AudioEffect<T, 10> {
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
        const auto& metas = sources->getPool();
        AscendingWalk walk(metas);
        auto cursor = this->pathes_.begin();
        for (const auto& entry : frames) {
            const auto* meta = walk.find(entry.first);
            if (meta == nullptr || !*meta) continue;
            Path& path = this->pathInOrder(cursor, entry.first);
            path.setSampleRate((*meta)->getSampleRate());
            configure(path, **meta, listener);
        }
        beforeRun(frames);
        Base::process(frames, pools);
    }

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
