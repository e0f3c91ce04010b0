#pragma once
// What the four property objects share: one mutex and one owned record. Every operation that touches the record
// holds the mutex for its whole duration; at most one property lock is held at a time.
//
// The audio thread never waits for a setter: its accesses (toMeta, tryRead, tryPrintTo and the occlusion reads and
// write-backs of a source) only try the lock, and when a setter holds it they leave the record alone for this block
// and go on with what they already have (the meta keeps the last block's values, the occlusion processor its last
// copy). A setter thread preempted while holding the lock thus costs the block nothing. A record is still never
// seen half written, and nothing is lost: a write under way when the block reads the object is heard in the next
// block that finds none under way, and the last value written always arrives.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavonuma_property.h"

namespace tavonuma {

// Float to unsigned as hosts expect from a slider value: truncation toward zero, saturated at both ends
// (NaN and negatives give 0, values past the range give the largest value).
inline uint32_t saturatingToUnsigned(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

inline bool allFinite(std::initializer_list<float> values) {
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

template <size_t N>
inline bool allFinite(const float (&values)[N]) {
    for (float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The initial rotations of the records: the listener, rooms and occluders start unrotated, a source with the
// "never set" marker.
inline constexpr float IDENTITY_ROTATION[4] = {0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr float UNSET_ROTATION[4] = {UNSET_POSE_VALUE, UNSET_POSE_VALUE, UNSET_POSE_VALUE, UNSET_POSE_VALUE};

// Rotations are directions only: every stored quaternion has unit length, whatever length the host's maths
// library gave it. One of length zero or with a component that is not finite names no rotation and counts as
// never set, as does the record's own "never set" marker (every component the largest finite float); `unset` is
// then stored, the record's initial rotation. The length is taken in double precision, so that no finite
// quaternion overflows or underflows on the way.
inline void normaliseRotation(const float (&q)[4], const float (&unset)[4], float (&out)[4]) {
    const bool marker = std::all_of(std::begin(q), std::end(q), [](float v) { return v == UNSET_POSE_VALUE; });
    double squares = 0.0;
    for (float v : q) squares += static_cast<double>(v) * static_cast<double>(v);
    const double length = std::sqrt(squares);
    if (marker || !allFinite(q) || !(length > 0.0) || !std::isfinite(length)) {
        std::copy(std::begin(unset), std::end(unset), out);
        return;
    }
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<float>(static_cast<double>(q[i]) / length);
}

template <class Record>
class PropertyBase : public TavonumaProperty {
public:
    PropertyBase() : prop_(std::make_unique<Record>()) {}
    ~PropertyBase() override {
        // Waits for a setter still running on another thread before the record goes away.
        std::lock_guard<std::mutex> lock(mutex_);
        prop_.reset();
    }
    PropertyBase(const PropertyBase&) = delete;
    PropertyBase& operator=(const PropertyBase&) = delete;

    // The record itself. The pointer never changes while the object lives, so handing it out takes no lock; whoever
    // reads or writes through it while setters may run must hold lock() meanwhile. Both are for the host side: the
    // audio side uses tryRead(), toMeta() and the write-backs of the derived objects, which never wait.
    void* getProp() const override { return prop_.get(); }
    std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(mutex_); }

    // A consistent copy of the record, taken under the lock (host side: waits for a setter).
    Record snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return *prop_;
    }

    // Calls fn with the record under the lock and returns its result (host side: waits for a setter).
    template <class Fn>
    decltype(auto) read(Fn&& fn) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(static_cast<const Record&>(*prop_));
    }

    // The audio side's read: calls fn with the record under the lock and returns true when no setter holds the lock
    // at this moment; returns false at once, without calling fn, when one does. fn copies just the fields it needs,
    // without the allocations a whole copy could make (the listener's text).
    template <class Fn>
    bool tryRead(Fn&& fn) const {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        fn(static_cast<const Record&>(*prop_));
        return true;
    }

    std::string toStr() const {
        std::ostringstream os;
        printTo(os);
        return os.str();
    }
    // Writes the same text as toStr() straight into `os` (a log line's own buffer, say), making no string of its
    // own. Waits for a setter.
    std::ostream& printTo(std::ostream& os) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return os << *prop_;
    }
    // The same, for a log line written inside a block: when a setter holds the lock, writes nothing and returns
    // false at once.
    bool tryPrintTo(std::ostream& os) const {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        os << *prop_;
        return true;
    }

protected:
    template <class Fn>
    void update(Fn&& fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        fn(*prop_);
    }
    // The audio side's write (the engine-owned fields): like tryRead, false at once when a setter holds the lock.
    template <class Fn>
    bool tryUpdate(Fn&& fn) {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        fn(*prop_);
        return true;
    }

    // Stores a position, rotation or size; a vector with a non-finite component is refused as a whole.
    template <size_t N>
    void setVector(float (Record::*field)[N], const float (&values)[N]) {
        if (!allFinite(values)) return;
        update([&](Record& p) { std::copy(std::begin(values), std::end(values), p.*field); });
    }

    // Stores a rotation normalised (see normaliseRotation); `unset` is the record's initial rotation.
    void setRotationField(float (Record::*field)[4], const float (&q)[4], const float (&unset)[4]) {
        float normalised[4];
        normaliseRotation(q, unset, normalised);
        update([&](Record& p) { std::copy(std::begin(normalised), std::end(normalised), p.*field); });
    }

    mutable std::mutex mutex_;
    std::unique_ptr<Record> prop_;
};

}  // namespace tavonuma
