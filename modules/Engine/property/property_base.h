#pragma once
// What the four property objects share: the host's record behind one mutex, and a triple buffer that hands the
// record to the audio side.
//
// Setters take the mutex (setters of one object wait for each other), change the host's record and publish a copy
// of it whole before they return. The audio side (toMeta, latest(), printLatest() and the occlusion reads and
// write-backs of a source) never takes the mutex: it takes the record published last, which is wait-free, so a
// setter thread preempted inside its setter costs the block nothing and keeps no write out of it. A record is
// never seen half written, a write that returned before a block began is heard in that block, and the last value
// written always arrives. The audio side is one caller at a time: the engine's calls never overlap.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "Engine/property/triple_buffer.h"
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
// library gave it. One of length zero or with a component that is not finite names no rotation: nothing is written
// and false returned, so that the stored rotation keeps its value, as any field does for a value that is not
// finite. The record's own "never set" marker (every component the largest finite float) stores `unset`, the
// record's initial rotation. The length is taken in double precision, so that no finite quaternion overflows or
// underflows on the way.
inline bool normaliseRotation(const float (&q)[4], const float (&unset)[4], float (&out)[4]) {
    if (std::all_of(std::begin(q), std::end(q), [](float v) { return v == UNSET_POSE_VALUE; })) {
        std::copy(std::begin(unset), std::end(unset), out);
        return true;
    }
    if (!allFinite(q)) return false;
    double squares = 0.0;
    for (float v : q) squares += static_cast<double>(v) * static_cast<double>(v);
    const double length = std::sqrt(squares);
    if (!(length > 0.0)) return false;
    for (size_t i = 0; i < 4; ++i) out[i] = static_cast<float>(static_cast<double>(q[i]) / length);
    return true;
}

// The rotation a whole record hands over: `q` normalised into `out`, or, when `q` names no rotation, `kept` (the
// rotation stored before), as any field keeps its value where the record names none.
inline void recordRotation(const float (&q)[4], const float (&unset)[4], const float (&kept)[4], float (&out)[4]) {
    float normalised[4];
    const float(&taken)[4] = normaliseRotation(q, unset, normalised) ? normalised : kept;
    std::copy(std::begin(taken), std::end(taken), out);
}

// A record of the defaults holding the object's id in `field`: every slot of the hand-over starts with it.
template <class Record>
Record recordWithId(int32_t Record::*field, int id) {
    Record record;
    record.*field = id;
    return record;
}

template <class Record>
class PropertyBase : public TavonumaProperty {
public:
    explicit PropertyBase(const Record& initial = Record{})
        : host_(std::make_unique<Record>(initial)), published_(initial) {}
    // Takes no lock: the host's threads have stopped using the handle before the object's destroy call (or
    // destroyEngine) begins, so no setter runs or waits on this object any more. A lock here could not make a
    // late setter safe: one waiting on the mutex would go on to run on a destroyed object.
    ~PropertyBase() override = default;
    PropertyBase(const PropertyBase&) = delete;
    PropertyBase& operator=(const PropertyBase&) = delete;

    // ---- Host side: under the mutex (waits for a setter), never called inside a block.

    // The host's record, with the engine-owned fields brought up to the engine's latest results. The pointer never
    // changes while the object lives; a host reads through it only while no block renders and no setter runs.
    void* getProp() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        foldEngineResults(*host_);
        return host_.get();
    }

    // A consistent copy of the host's record, with the engine's latest results.
    Record snapshot() const {
        std::lock_guard<std::mutex> lock(mutex_);
        foldEngineResults(*host_);
        return *host_;
    }

    // Calls fn with the host's record (the engine's latest results in it) and returns its result.
    template <class Fn>
    decltype(auto) read(Fn&& fn) const {
        std::lock_guard<std::mutex> lock(mutex_);
        foldEngineResults(*host_);
        return fn(static_cast<const Record&>(*host_));
    }

    std::string toStr() const {
        std::ostringstream os;
        printTo(os);
        return os.str();
    }
    // Writes the same text as toStr() straight into `os` (a log line's own buffer, say), making no string of its
    // own.
    std::ostream& printTo(std::ostream& os) const {
        std::lock_guard<std::mutex> lock(mutex_);
        foldEngineResults(*host_);
        return os << *host_;
    }

    // The host's record held under the mutex, for values no setter writes (a record no host could make, for a test
    // of the audio side): the record as it then stands is published when the edit ends. Setters of the object wait
    // meanwhile; the audio side does not.
    class Edit {
    public:
        explicit Edit(PropertyBase& owner) : owner_(&owner), lock_(owner.mutex_) {
            owner.foldEngineResults(*owner.host_);
        }
        Edit(Edit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)) {}
        Edit(const Edit&) = delete;
        Edit& operator=(const Edit&) = delete;
        Edit& operator=(Edit&&) = delete;
        ~Edit() {
            if (owner_ != nullptr) owner_->publishLocked(*owner_->host_);
        }
        Record& record() { return *owner_->host_; }

    private:
        PropertyBase* owner_;
        std::unique_lock<std::mutex> lock_;
    };
    Edit edit() { return Edit(*this); }

    // ---- Audio side: wait-free, one caller at a time.

    // The record published last. The reference stays valid, and the record unchanged, until the audio side's next
    // call on this object.
    const Record& latest() const {
        published_.fetch();
        return published_.front();
    }
    // The audio side's record as text (the same text as toStr() gives), for a log line written inside a block.
    virtual std::ostream& printLatest(std::ostream& os) const { return os << latest(); }

protected:
    // Changes the host's record and publishes it whole. A failure on the way (no memory for a copy of the
    // listener's text) changes nothing.
    template <class Fn>
    void update(Fn&& fn) {
        update(std::forward<Fn>(fn), [] {});
    }
    // The same, then calls afterPublish, still under the mutex.
    template <class Fn, class After>
    void update(Fn&& fn, After&& afterPublish) {
        std::lock_guard<std::mutex> lock(mutex_);
        Record next = *host_;
        fn(next);
        publishLocked(next);
        *host_ = std::move(next);
        afterPublish();
    }

    // Hands `record` to the audio side; called under the mutex. The copy is made on the setter's thread.
    void publishLocked(const Record& record) {
        published_.back() = record;
        published_.publish();
    }

    // Brings the engine-owned fields of `record` up to the engine's latest results; called under the mutex. Records
    // without such fields have nothing to bring.
    virtual void foldEngineResults(Record& /*record*/) const {}

    // Stores a position, rotation or size; a vector with a non-finite component is refused as a whole.
    template <size_t N>
    void setVector(float (Record::*field)[N], const float (&values)[N]) {
        if (!allFinite(values)) return;
        update([&](Record& p) { std::copy(std::begin(values), std::end(values), p.*field); });
    }

    // Stores a rotation normalised (see normaliseRotation); `unset` is the record's initial rotation. One that names
    // no rotation is refused.
    void setRotationField(float (Record::*field)[4], const float (&q)[4], const float (&unset)[4]) {
        float normalised[4];
        if (!normaliseRotation(q, unset, normalised)) return;
        update([&](Record& p) { std::copy(std::begin(normalised), std::end(normalised), p.*field); });
    }

    mutable std::mutex mutex_;
    std::unique_ptr<Record> host_;

private:
    // Written by setters under the mutex, read by the audio side.
    mutable TripleBuffer<Record> published_;
};

}  // namespace tavonuma
