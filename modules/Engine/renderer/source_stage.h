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
// when the source is created and releases them when it is destroyed. What a new source's first block would set up
// in a path is done there, on the creating thread, so that a block in which many sources sound for the first time
// costs little more than their later blocks:
//  - a reserved path already runs at the engine's rate, which is every source's: its elements' rate set-up
//    (filter designs, resets) is made, and the blocks find the rate unchanged;
//  - a stage whose element does real work in its first bypassed block (runs its inner nodes, fills a frame of its
//    own) runs its first two bypassed blocks ahead, on silence: its policy's bypassAhead. A first block that
//    bypasses the element then finds it settled, as a third bypassed block would. A first block that does not (the
//    element processes, or no configure sets its flag) first puts the path back to how a new one stands: the
//    path's flag cleared and, through undoBypassAhead, whatever the bypassed blocks left that a processed block
//    would read.
// A path that runs as it stands before any block has configured it (no listener yet for a stage that needs one, a
// frame without a meta) is first put back to how a new path stands: rate and bypass undone. The blocks sound the
// same either way.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Engine/engine_util.h"
#include "Engine/renderer/stage_util.h"
#include "basic/flat_map.h"
#include "basic/frame.h"
#include "proc/audio_effect.h"

namespace tavonuma {

struct SourceStagePolicy {
    bool needsListener = false;         // configure reads the listener meta
    bool runWithoutSourcePool = false;  // without a source pool frames still go through their paths
    bool bypassAhead = false;           // a new source's first bypassed blocks run when the source is made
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
                runAsTheyStand(frames);
                return;
            }
        }
        const auto& sources = decodeSrcMetaPool(pools);
        if (!sources) {
            if (policy_.runWithoutSourcePool)
                runAsTheyStand(frames);
            else
                this->outputs_.clear();
            return;
        }
        auto ahead = ahead_.begin();
        for (const auto& entry : frames) {
            const SourceMeta* meta = sources->find(entry.first);
            const Ahead done = takeAhead(ahead, entry.first);
            if (meta == nullptr) {
                if (done != Ahead::Nothing) standAsNew(this->getPath(entry.first), done);
                continue;
            }
            Path& path = this->getPath(entry.first);
            if (done == Ahead::RateAndBypass) path.setBypassed(false);
            path.setSampleRate(meta->getSampleRate());
            configure(path, *meta, listener);
            if (done == Ahead::RateAndBypass && !path.isBypassed()) undoBypassAhead(*path.getElement());
        }
        beforeRun(frames);
        Base::process(frames, pools);
    }

    void reserve(int id) override {
        const bool isNew = !this->hasPath(id);
        Base::reserve(id);
        if (!isNew || this->blockRate_ == 0 || !this->hasPath(id)) return;
        Path& path = this->getPath(id);
        path.setSampleRate(this->blockRate_);
        Ahead done = Ahead::Rate;
        if (policy_.bypassAhead && silence_) {
            // Twice: the second block finds the element settled and leaves it knowing so, as a settled block
            // does, so that the first block in the stream reads no more of it than later ones.
            path.setBypassed(true);
            path.run(silence_);
            path.run(silence_);
            path.setInput(nullptr);
            done = Ahead::RateAndBypass;
        }
        ahead_.try_emplace(id, done);
    }

    void release(int id) override {
        ahead_.erase(id);
        Base::release(id);
    }

    void setBlockShape(uint32_t rate, size_t frameLen) override {
        Base::setBlockShape(rate, frameLen);
        // Never written: the bypassed blocks run ahead read it.
        if (policy_.bypassAhead) silence_ = tolv::basic::Frame::create(1, rate, frameLen);
    }

protected:
    explicit SourceStage(SourceStagePolicy policy) : policy_(policy) {}

    // Sets one source's bypass flag and keys; its path already runs at the source's rate. `listener` is the
    // listener meta for a stage whose policy needs it, null otherwise.
    virtual void configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) = 0;
    // Called once every path is configured, just before the paths run on `frames`.
    virtual void beforeRun(const tolv::proc::FrameMap& /*frames*/) {}
    // Puts back, in an element whose first bypassed block ran ahead and whose first block processes after all,
    // whatever that bypassed block left that a processed block reads, so that the element processes as a new one.
    // Nothing, for an element whose bypassed blocks leave nothing of the kind.
    virtual void undoBypassAhead(T& /*element*/) {}

    template <typename V>
    static void setKey(Path& path, const std::string& key, V value) {
        static_assert(sizeof(V) == 4, "the stages' keys are 4-byte values");
        path.setParam(key, &value, sizeof value);
    }

private:
    // What reserve did ahead in a path that no block has run since: its rate, and its first bypassed blocks.
    enum class Ahead : uint8_t { Nothing, Rate, RateAndBypass };
    using AheadTable = tolv::basic::FlatMap<int, Ahead>;

    // What was done ahead in `id`'s path, which from now on counts as run. `cursor` starts at ahead_.begin() and
    // follows the ascending ids.
    Ahead takeAhead(typename AheadTable::iterator& cursor, int id) {
        cursor = gallopTo(cursor, ahead_.end(), id);
        if (cursor == ahead_.end() || cursor->first != id) return Ahead::Nothing;
        return std::exchange(cursor->second, Ahead::Nothing);
    }

    // Puts a path back to how a new one stands, from what was `done` ahead in it: bypass undone, and no rate
    // (its elements as they were made).
    void standAsNew(Path& path, Ahead done) {
        if (done == Ahead::RateAndBypass) {
            path.setBypassed(false);
            undoBypassAhead(*path.getElement());
        }
        path.setSampleRate(0);
    }

    // Runs every frame through its path as the path stands: a path that no block has run stands as a new one.
    void runAsTheyStand(const tolv::proc::FrameMap& frames) {
        auto ahead = ahead_.begin();
        for (const auto& entry : frames) {
            const Ahead done = takeAhead(ahead, entry.first);
            if (done != Ahead::Nothing) standAsNew(this->getPath(entry.first), done);
        }
        Base::process(frames, nullptr);
    }

    SourceStagePolicy policy_;
    std::shared_ptr<const tolv::basic::Frame> silence_;
    // The sources whose paths reserve set up ahead, until their path first runs in a block.
    AheadTable ahead_;
};

}  // namespace tavonuma
