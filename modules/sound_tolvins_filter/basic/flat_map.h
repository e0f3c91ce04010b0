#pragma once
// An ordered map held as one sorted array of (key, value) pairs. Walking it in key order reads consecutive memory
// instead of chasing tree nodes across the heap, and a lookup is a binary search. Inserting or erasing moves the
// entries behind the position, and it invalidates iterators and references at and behind it (the price of keeping
// the entries together); erasing keeps the capacity, so a map whose keys come and go within its size allocates
// nothing. The interface is the part of std::map's that the engine uses, with the same meaning.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

#include "basic/written_reserve.h"

namespace tolv::basic {

template <typename K, typename V>
class FlatMap {
public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<K, V>;
    using storage = std::vector<value_type>;
    using iterator = typename storage::iterator;
    using const_iterator = typename storage::const_iterator;
    using size_type = size_t;

    FlatMap() = default;
    FlatMap(std::initializer_list<value_type> entries) {
        for (const auto& entry : entries) emplace(entry.first, entry.second);
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    const_iterator cbegin() const { return entries_.cbegin(); }
    const_iterator cend() const { return entries_.cend(); }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    // Room for `count` entries, written when it is made (see written_reserve.h): entries inserted into it later,
    // in a block, touch no new page.
    void reserve(size_t count) { reserveWritten(entries_, count); }

    iterator lower_bound(const K& key) { return std::lower_bound(begin(), end(), key, keyBelow); }
    const_iterator lower_bound(const K& key) const { return std::lower_bound(begin(), end(), key, keyBelow); }
    iterator upper_bound(const K& key) {
        return std::upper_bound(begin(), end(), key, [](const K& k, const value_type& e) { return k < e.first; });
    }
    iterator find(const K& key) {
        const auto it = lower_bound(key);
        return it != end() && !(key < it->first) ? it : end();
    }
    const_iterator find(const K& key) const {
        const auto it = lower_bound(key);
        return it != end() && !(key < it->first) ? it : end();
    }
    size_t count(const K& key) const { return find(key) != end() ? 1 : 0; }
    bool contains(const K& key) const { return find(key) != end(); }

    V& at(const K& key) {
        const auto it = find(key);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }
    const V& at(const K& key) const {
        const auto it = find(key);
        if (it == end()) throw std::out_of_range("FlatMap::at");
        return it->second;
    }
    V& operator[](const K& key) { return try_emplace(key).first->second; }

    template <typename... Args>
    std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
        const auto it = lower_bound(key);
        if (it != end() && !(key < it->first)) return {it, false};
        return {insertAt(it, key, std::forward<Args>(args)...), true};
    }
    template <typename... Args>
    std::pair<iterator, bool> emplace(const K& key, Args&&... args) {
        return try_emplace(key, std::forward<Args>(args)...);
    }
    // `hint` is where the key belongs when it is right; a wrong hint only costs a search.
    template <typename... Args>
    iterator try_emplace(const_iterator hint, const K& key, Args&&... args) {
        const auto at = begin() + (hint - cbegin());
        const bool fits = (at == end() || key < at->first) && (at == begin() || std::prev(at)->first < key);
        if (fits) return insertAt(at, key, std::forward<Args>(args)...);
        if (at != end() && !(key < at->first) && !(at->first < key)) return at;
        return try_emplace(key, std::forward<Args>(args)...).first;
    }
    template <typename... Args>
    iterator emplace_hint(const_iterator hint, const K& key, Args&&... args) {
        return try_emplace(hint, key, std::forward<Args>(args)...);
    }
    template <typename M>
    std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
        auto [it, inserted] = try_emplace(key, std::forward<M>(value));
        if (!inserted) it->second = std::forward<M>(value);
        return {it, inserted};
    }

    iterator erase(const_iterator at) { return entries_.erase(at); }
    iterator erase(iterator at) { return entries_.erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return entries_.erase(first, last); }
    size_t erase(const K& key) {
        const auto it = find(key);
        if (it == end()) return 0;
        entries_.erase(it);
        return 1;
    }

    friend bool operator==(const FlatMap& a, const FlatMap& b) { return a.entries_ == b.entries_; }

private:
    static bool keyBelow(const value_type& entry, const K& key) { return entry.first < key; }

    template <typename... Args>
    iterator insertAt(const_iterator at, const K& key, Args&&... args) {
        return entries_.emplace(at, std::piecewise_construct, std::forward_as_tuple(key),
                                std::forward_as_tuple(std::forward<Args>(args)...));
    }

    storage entries_;
};

}  // namespace tolv::basic
