#pragma once
// The per-object stage: applies one element type T separately to every object id. Each id gets a small path of
// its own, a constant-output node "input" feeding one T named "filter", so every object keeps its own element state
// for the life of the stage. Paths are built ahead of need and kept in a free list; a new id normally costs only
// taking a ready path.
#include <cassert>
#include <cstddef>
#include <forward_list>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>

#include "basic/id_map.h"
#include "basic/signal_path.h"
#include "filters/constant_output.h"
#include "proc/audio_renderer.h"
#include "proc/frame_map_update.h"

namespace tolv::proc {

template <typename T, size_t pathCount>
class AudioEffect : public AudioRenderer {
    static_assert(pathCount > 0, "a stage needs at least one ready path");
    static_assert(std::is_base_of_v<basic::FilterNode, T>, "the element must be a filter node");

public:
    // One object's path: "input" (the object's current frame) feeds "filter" (the element), which is the last node.
    // Move-only: a copy would share the element, and so its state, between two ids.
    template <typename Element>
    class BasicPath : public basic::SignalPath {
    public:
        BasicPath() : SignalPath("basic_path") {
            input_ = std::make_shared<filters::ConstantOutput>("input", data_);
            auto element = std::make_shared<Element>("filter");
            filter_ = element;
            input_->connect(filter_);
            addFilter(input_);
            addLast(filter_);
            // The order is known from here on: a path built outside the block cycle leaves its first run nothing
            // to build.
            buildOrder();
        }
        BasicPath(BasicPath&&) = default;
        BasicPath(const BasicPath&) = delete;
        BasicPath& operator=(const BasicPath&) = delete;
        BasicPath& operator=(BasicPath&&) = delete;
        ~BasicPath() override = default;

        // The "input" node outputs this very frame object.
        void setInput(const std::shared_ptr<const basic::Frame>& frame) { input_->setOutputBuffer(frame); }

        // Runs the path on `frame`, which becomes the "input" node's output, and returns the path's output frame
        // (null when the element produced nothing); the reference holds until the path's next run or reset. While
        // the graph is the one built here (the input node, then the element, which is last) the element runs
        // directly: the input node only hands on the frame it holds, and the path itself keeps both nodes, so the
        // walk over the order and its liveness checks are left out, and the element's own output frame is handed
        // back as it stands: the element already keeps it, so the path keeps no reference of its own and its
        // outputBuffer() stays empty. Otherwise the path runs as process() runs it. The frame handed back is the
        // same in both cases.
        const std::shared_ptr<basic::Frame>& run(const std::shared_ptr<const basic::Frame>& frame) {
            // A rate set ahead that no block has set since: the path runs as a new one stands.
            if (rateAhead_) {
                rateAhead_ = false;
                SignalPath::setSampleRate(0);
            }
            setInput(frame);
            if (!direct_) {
                process();
                return outputFrame();
            }
            // A frame kept from the runs before the direct one would stay held for nothing.
            if (outputBuffer_) outputBuffer_.reset();
            passBypassToElement();
            filter_->process();
            return filter_->outputFrame();
        }

        // Asks the cache for what the next run touches first: the input node's held frame, which the run replaces,
        // and the first lines of the element (its own state and, in an effect, the nodes around its inner one). A
        // stage walks its paths one after another, each block after every other stage has pushed them out of the
        // cache; fetched one path ahead, they arrive while the path before runs.
        void prefetch() const {
            __builtin_prefetch(&input_->outputFrame(), 1);
            const auto* element = reinterpret_cast<const char*>(filter_.get());
            for (int line = 0; line < 5; ++line) __builtin_prefetch(element + 64 * line);
        }

        // Any change of the registered nodes or of the last node leaves the direct run until the order is rebuilt.
        bool addFilter(const std::shared_ptr<basic::FilterNode>& filter) override {
            direct_ = false;
            return SignalPath::addFilter(filter);
        }
        bool setLast(const std::shared_ptr<basic::FilterNode>& filter) override {
            direct_ = false;
            return SignalPath::setLast(filter);
        }
        bool removeFilter(const std::string& name) override {
            direct_ = false;
            return SignalPath::removeFilter(name);
        }
        void buildOrder() override {
            SignalPath::buildOrder();
            direct_ = filters_.size() == 2 && order_.size() == 2 && order_[0].address() == input_.get() &&
                      order_[1].address() == filter_.get() && lastFilter_.address() == filter_.get();
        }
        // Gives a path that has not run yet the rate its blocks will set, ahead of them and on the owner's thread,
        // so that the first of them finds its elements' rate set-up made. A rate set ahead holds once a block sets
        // one (setSampleRate); should the path first run before any did, it runs as a new path stands, at no rate,
        // as it would have had nothing been set ahead.
        void setRateAhead(uint32_t rate) {
            setSampleRate(rate);
            rateAhead_ = true;
        }
        void setSampleRate(uint32_t rate) override {
            rateAhead_ = false;
            SignalPath::setSampleRate(rate);
        }
        // The element's keys; returns the element's byte count.
        size_t setParam(const std::string& key, const void* value, size_t length) override {
            return filter_->setParam(key, value, length);
        }
        // A path never skips its graph: a bypassed path still runs, and its element decides what a bypass is.
        bool canBypass() const final { return false; }

        // The element, typed.
        std::shared_ptr<Element> getElement() const { return std::static_pointer_cast<Element>(filter_); }

        // Paths carry no natural order; they are ordered by the identity of their elements.
        bool operator<(const BasicPath& other) const { return std::less<>{}(filter_.get(), other.filter_.get()); }

    protected:
        // The bypass flag reaches the element once, when the path's flag changes; a flag set on the element
        // directly stays in force until then.
        std::shared_ptr<const basic::Frame> bypass_() override {
            passBypassToElement();
            return SignalPath::process_();
        }
        std::shared_ptr<const basic::Frame> process_() override {
            passBypassToElement();
            return SignalPath::process_();
        }

    private:
        void passBypassToElement() {
            if (beSmoothed_ == isBypassed_) return;
            beSmoothed_ = isBypassed_;
            filter_->setBypassed(isBypassed_);
        }

        std::shared_ptr<filters::ConstantOutput> input_;
        std::shared_ptr<basic::FilterNode> filter_;
        std::shared_ptr<basic::Frame> data_;
        bool beSmoothed_ = false;
        // The order is exactly the input node and then the element, which is the last node.
        bool direct_ = false;
        // The rate was set ahead (setRateAhead) and neither a block nor a run has come since.
        bool rateAhead_ = false;
    };

    using Path = BasicPath<T>;
    // The paths by id. A block finds a path by its id in one step, however many other ids have one (a pool made
    // ahead), and each path stays where it was built, so that a reference to it holds while other ids come and go.
    using PathTable = basic::IdMap<std::unique_ptr<Path>>;

    AudioEffect() { resize(pathCount); }
    ~AudioEffect() override {
        outputs_.clear();
        pathQueue_.clear();
        pathes_.clear();
    }
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // Runs every id's frame through that id's path, in ascending id order. A bypassed stage republishes its input
    // map and runs nothing. Ids absent from `frames` are neither run nor reported, keep their state and cost the
    // block nothing. `pools` is read by the derived stages, not here. The published map is rewritten in place: a
    // block allocates a map node only for an id that was not published in the block before.
    void process(const FrameMap& frames, const void* /*pools*/) override {
        if (isBypassed_) {
            assignInPlace(outputs_, frames);
            return;
        }
        FrameMapUpdate update(outputs_);
        Path* path = frames.empty() ? nullptr : &getPath(frames.begin()->first);
        for (auto it = frames.begin(); it != frames.end(); ++it) {
            // The next id's path is found, and fetched into the cache, while this one runs.
            const auto next = std::next(it);
            Path* nextPath = next != frames.end() ? &getPath(next->first) : nullptr;
            if (nextPath != nullptr) nextPath->prefetch();
            // An element that produced nothing leaves its id out rather than publishing a null frame.
            if (const auto& out = path->run(it->second)) update.put(it->first, out);
            path = nextPath;
        }
    }

    const FrameMap& getOutput() const override { return outputs_; }

    // The life of an object's path, for stages whose paths are keyed by the engine's source ids. The engine calls
    // both outside the block cycle (from its create and destroy calls), on every stage of its chain.
    //  - restock(id): called from the destroy call, before the id's release, which may come in a later block
    //    (an object that still sounds runs one more block). A clean path takes the released one's place in the
    //    free list now, while the free list is shorter than the stage's path count; beyond that nothing is built,
    //    so a host creating and destroying objects all the time keeps the stage bounded at the live objects plus
    //    that count. The clean path is a new one, not the old one reset: every history, delay line, fade and
    //    bypass flag starts afresh whatever an element's own reset() keeps.
    //  - release(id): the id's path leaves the stage and its frame leaves the published map; nothing is built,
    //    so a release inside a block allocates nothing.
    //  - reserve(id): the id takes its path now (from the free list, or one path built here on the caller's
    //    thread), so the block in which a crowd of new objects first sounds builds nothing, and the published
    //    map makes room for it.
    // A stage whose paths are keyed by anything else (a mixing stage's key 0, a room id) overrides all three
    // with empty bodies, or the destruction of source 0 would reset its path; it may call releasePath,
    // restockPath and reservePath for its own keys when its own objects come and go.
    void restock(int /*id*/) override { restockPath(); }
    void release(int id) override { releasePath(id); }
    void reserve(int id) override { reservePath(id); }

    // Sets the refill size and makes the free list exactly `count` paths long.
    void resize(size_t count) {
        totalPathes_ = count;
        size_t have = 0;
        auto last = pathQueue_.before_begin();
        for (auto it = pathQueue_.begin(); it != pathQueue_.end() && have < count; ++it, ++have) last = it;
        if (have == count) {
            pathQueue_.erase_after(last, pathQueue_.end());
            return;
        }
        for (; have < count; ++have) last = pathQueue_.emplace_after(last);
    }

    // Free, ready-built paths.
    size_t getAvailableCount() const {
        return static_cast<size_t>(std::distance(pathQueue_.begin(), pathQueue_.end()));
    }
    // Paths in use by an id.
    size_t getOccupiedCount() const { return pathes_.size(); }
    // Whether `id` has a path.
    bool hasPath(int id) const { return pathes_.find(id) != pathes_.end(); }

protected:
    // The path of `id`, taking a free one when the id has none.
    Path& getPath(int id) {
        const auto it = pathes_.find(id);
        return it != pathes_.end() ? *it->second : insertPath(id);
    }

    // For a stage whose one path serves a mix under `key` rather than an object: takes that path now, outside the
    // block cycle, with room for its frame in the published map, so that the stage's first block builds neither.
    Path& takeMixPath(int key) {
        Path& path = getPath(key);
        outputs_.reserve(pathes_.size());
        return path;
    }

    bool freeListShorterThan(size_t count) const {
        size_t n = 0;
        for (auto it = pathQueue_.begin(); it != pathQueue_.end() && n < count; ++it) ++n;
        return n < count;
    }

    // Gives `id`, which has no path, a free one (refilling the free list when it is empty).
    Path& insertPath(int id) {
        if (pathQueue_.empty()) {
            const size_t refill = totalPathes_ > 0 ? 2 * totalPathes_ : 1;
            for (size_t i = 0; i < refill; ++i) pathQueue_.emplace_front();
        }
        assert(!pathQueue_.empty());
        auto path = std::make_unique<Path>(std::move(pathQueue_.front()));
        pathQueue_.pop_front();
        return *pathes_.try_emplace(id, std::move(path)).first->second;
    }

    void releasePath(int id) {
        outputs_.erase(id);
        pathes_.erase(id);
    }

    void restockPath() {
        if (freeListShorterThan(totalPathes_)) pathQueue_.emplace_front();
    }

    void reservePath(int id) {
        if (!hasPath(id)) {
            // One path at a time: the caller's thread builds only what it asks for.
            if (pathQueue_.empty()) pathQueue_.emplace_front();
            Path& path = insertPath(id);
            // The element's frames for the blocks to come, so that its first blocks make none.
            if (blockRate_ != 0 && blockLength_ != 0) path.getElement()->prepareBlocks(blockRate_, blockLength_);
        }
        // Every id with a path may publish a frame in the same block.
        outputs_.reserve(pathes_.size());
    }

    PathTable pathes_;
    std::forward_list<Path> pathQueue_;
    size_t totalPathes_ = 0;
    FrameMap outputs_;
};

}  // namespace tolv::proc
