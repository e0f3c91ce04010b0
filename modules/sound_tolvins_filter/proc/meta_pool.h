#pragma once
// The audio side's metas of one kind, by object id. The meta of a removed object waits in a first-in-first-out
// queue and is handed, unchanged, to the next object that needs one; the engine copies the new object's
// parameters into it right away. A meta is found by its id in one step, however many other metas the pool holds
// (a stage looks up the metas of the sources that sound among every source there is); the metas are also kept in
// ascending id order, for the kinds whose every object a block walks (the rooms).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "basic/flat_map.h"
#include "basic/id_map.h"
#include "basic/written_reserve.h"

namespace tolv::proc {

// The common base of the engine's metas: its own copy of one object's parameters with a current and a last set of
// state bits. The pool holds metas by their concrete type and calls none of these.
class Meta {
public:
    virtual void reset() = 0;
    virtual bool getCurrentState(uint32_t index) const = 0;
    virtual bool getLastState(uint32_t index) const = 0;
    virtual bool isStateChanged(uint32_t index) const = 0;
    virtual ~Meta() = default;
};

template <typename T>
class MetaPool {
    static_assert(std::is_base_of_v<Meta, T>, "pooled objects are metas");
    static_assert(std::is_default_constructible_v<T>, "the pool makes metas by default construction");

public:
    // One sorted array, walked by the stages that visit every object of a kind.
    using MetaMap = basic::FlatMap<int, std::shared_ptr<T>>;

    // The meta of `id`; an id without one takes the oldest removed meta, or a new default-constructed one.
    std::shared_ptr<T> acquire(int id) const {
        auto it = metas_.find(id);
        if (it != metas_.end()) return it->second;
        // Room to list it by id first, so that listing it after it is in cannot fail.
        byId_.reserveFor(id);
        std::shared_ptr<T> meta;
        if (head_ < waiting_.size()) {
            meta = std::move(waiting_[head_++]);
            if (head_ == waiting_.size()) {
                waiting_.clear();
                head_ = 0;
            }
        } else {
            meta = std::make_shared<T>();
        }
        const auto& kept = metas_.emplace(id, std::move(meta)).first->second;
        byId_.try_emplace(id, kept.get());
        return kept;
    }
    std::shared_ptr<T> acquireMeta(int id) { return acquire(id); }

    // The meta of `id` waits for reuse; nothing happens for an id without one.
    void removeMeta(int id) {
        auto it = metas_.find(id);
        if (it == metas_.end()) return;
        waiting_.push_back(std::move(it->second));
        metas_.erase(it);
        byId_.erase(id);
    }

    // Makes room for `count` live metas and for all of them waiting, so that removing metas (inside a block, say)
    // allocates nothing while no more than `count` are live.
    void reserve(size_t count) {
        waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
        metas_.reserve(count);
        byId_.reserve(count);
        basic::reserveWritten(waiting_, waiting_.size() + count);
    }

    bool has(int id) const { return byId_.contains(id); }
    // The meta of `id`, or null; never creates an entry.
    std::shared_ptr<T> get(int id) const {
        auto it = metas_.find(id);
        return it == metas_.end() ? nullptr : it->second;
    }
    std::shared_ptr<T> getMeta(int id) const { return get(id); }
    // The meta of `id` for a caller that only uses it while the pool keeps it, or null: no reference is taken.
    // One step, whatever the other ids.
    T* find(int id) const {
        const auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : it->second;
    }

    // Number of live metas.
    size_t getMetaNum() const { return metas_.size(); }
    // The live metas by id; never holds a null pointer.
    const MetaMap& getPool() const { return metas_; }
    // Drops every meta, live and waiting.
    void clearPool() {
        metas_.clear();
        byId_.clear();
        waiting_.clear();
        head_ = 0;
    }

private:
    mutable MetaMap metas_;
    // The same metas, found by id.
    mutable basic::IdMap<T*> byId_;
    // The removed metas, oldest first from head_ on.
    mutable std::vector<std::shared_ptr<T>> waiting_;
    mutable size_t head_ = 0;
};

}  // namespace tolv::proc
