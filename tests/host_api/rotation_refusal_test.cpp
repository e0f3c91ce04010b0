// A quaternion that names no rotation (a component that is not finite, or length zero) is ignored like any other
// value that is not finite: a turned object stays turned, whether the quaternion comes through setRotation or in a
// whole record. Only the records' "never set" marker sets an object back to its initial rotation.
#include <engine_api/general/tavonuma_props.h>
#include <engine_api/tavo_numa_engine.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "host_render.h"

namespace host_api {
namespace {

using namespace tavonuma;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// A quarter turn about +y, of length 2: stored as the unit quaternion.
constexpr float kTurn[4] = {0.0f, 1.41421356f, 0.0f, 1.41421356f};
constexpr float kTurnStored[4] = {0.0f, 0.70710677f, 0.0f, 0.70710677f};

struct BadQuaternion {
    const char* what;
    float q[4];
    bool finite;  // length zero: a whole record holding it is still taken, all but its rotation
};
const BadQuaternion kBad[] = {{"NaN", {0.0f, kNaN, 0.0f, 1.0f}, false},
                              {"+inf", {kInf, 0.0f, 0.0f, 1.0f}, false},
                              {"-inf", {0.0f, 0.0f, -kInf, 1.0f}, false},
                              {"all zero", {0.0f, 0.0f, 0.0f, 0.0f}, true}};

enum class Kind { Listener, Source, Room, Occluder };
const char* name(Kind k) {
    switch (k) {
        case Kind::Listener:
            return "listener";
        case Kind::Source:
            return "source";
        case Kind::Room:
            return "room";
        case Kind::Occluder:
            return "occluder";
    }
    return "";
}

// One object of each kind on its own engine, its record read and written through the public interface.
class Object {
public:
    explicit Object(Kind kind) : kind_(kind), engine_(createEngine(0, 48000, 256)) {
        if (!engine_ || engine_->createListener() != 0) return;
        switch (kind) {
            case Kind::Listener:
                object_ = engine_->getListener(0);
                break;
            case Kind::Source:
                object_ = engine_->getSource(engine_->createSource(1));
                break;
            case Kind::Room:
                object_ = engine_->getRoom(engine_->createRoom());
                break;
            case Kind::Occluder:
                object_ = engine_->getOccluder(engine_->createOccluder());
                break;
        }
    }
    TavonumaProperty* operator->() { return object_; }
    bool ok() const { return object_ != nullptr; }

    std::vector<float> rotation() {
        const float* r = nullptr;
        switch (kind_) {
            case Kind::Listener:
                r = record<ListenerProp>().rot;
                break;
            case Kind::Source:
                r = record<SourceProp>().srcRot;
                break;
            case Kind::Room:
                r = record<RoomProp>().rot;
                break;
            case Kind::Occluder:
                r = record<OccluderProp>().rot;
                break;
        }
        return {r, r + 4};
    }
    // A gain-like field of the record that `handOver` changes to `value` along with the rotation.
    float otherField() {
        switch (kind_) {
            case Kind::Listener:
                return record<ListenerProp>().gain;
            case Kind::Source:
                return record<SourceProp>().gain;
            case Kind::Room:
                return record<RoomProp>().reverbLevel;
            case Kind::Occluder:
                return record<OccluderProp>().radius;
        }
        return 0.0f;
    }
    // A copy of the object's record with rotation `q` and the other field at `value`, handed over whole.
    void handOver(const float (&q)[4], float value) {
        switch (kind_) {
            case Kind::Listener: {
                ListenerProp p = record<ListenerProp>();
                std::memcpy(p.rot, q, sizeof p.rot);
                p.gain = value;
                object_->setParam(listener_key::RECORD, static_cast<void*>(&p));
                break;
            }
            case Kind::Source: {
                SourceProp p = record<SourceProp>();
                std::memcpy(p.srcRot, q, sizeof p.srcRot);
                p.gain = value;
                object_->setParam(source_key::RECORD, static_cast<void*>(&p));
                break;
            }
            case Kind::Room: {
                RoomProp p = record<RoomProp>();
                std::memcpy(p.rot, q, sizeof p.rot);
                p.reverbLevel = value;
                object_->setParam(room_key::RECORD, static_cast<void*>(&p));
                break;
            }
            case Kind::Occluder: {
                OccluderProp p = record<OccluderProp>();
                std::memcpy(p.rot, q, sizeof p.rot);
                p.radius = value;
                object_->setParam(occluder_key::RECORD, static_cast<void*>(&p));
                break;
            }
        }
    }

private:
    template <class Record>
    const Record& record() {
        return *static_cast<const Record*>(object_->getProp());
    }
    Kind kind_;
    std::unique_ptr<TavonumaEngine, EngineCloser> engine_;
    TavonumaProperty* object_ = nullptr;
};

void expectRotation(const std::vector<float>& got, const float (&want)[4]) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6f) << "component " << i;
}

TEST(HostRotations, ATurnedObjectKeepsItsTurnWhenHandedAQuaternionNamingNoRotation) {
    for (Kind kind : {Kind::Listener, Kind::Source, Kind::Room, Kind::Occluder}) {
        for (const BadQuaternion& bad : kBad) {
            SCOPED_TRACE(testing::Message() << name(kind) << ", " << bad.what);
            Object object(kind);
            ASSERT_TRUE(object.ok());
            object->setRotation(kTurn[0], kTurn[1], kTurn[2], kTurn[3]);
            expectRotation(object.rotation(), kTurnStored);
            object->setRotation(bad.q[0], bad.q[1], bad.q[2], bad.q[3]);
            expectRotation(object.rotation(), kTurnStored);

            // In a whole record: one with a component that is not finite is refused whole, like one holding any
            // other field that is not finite; one of length zero is taken but for its rotation.
            const float before = object.otherField();
            object.handOver(bad.q, 0.25f);
            expectRotation(object.rotation(), kTurnStored);
            EXPECT_EQ(object.otherField(), bad.finite ? 0.25f : before);
        }
    }
}

TEST(HostRotations, TheNeverSetMarkerSetsAnObjectBackToItsInitialRotation) {
    constexpr float kMarker[4] = {UNSET_POSE_VALUE, UNSET_POSE_VALUE, UNSET_POSE_VALUE, UNSET_POSE_VALUE};
    constexpr float kIdentity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (Kind kind : {Kind::Listener, Kind::Source, Kind::Room, Kind::Occluder}) {
        for (bool whole : {false, true}) {
            SCOPED_TRACE(testing::Message() << name(kind) << (whole ? ", whole record" : ", setRotation"));
            Object object(kind);
            ASSERT_TRUE(object.ok());
            object->setRotation(kTurn[0], kTurn[1], kTurn[2], kTurn[3]);
            if (whole)
                object.handOver(kMarker, 0.25f);
            else
                object->setRotation(kMarker[0], kMarker[1], kMarker[2], kMarker[3]);
            // A source starts with the marker itself; the other objects unturned.
            expectRotation(object.rotation(), kind == Kind::Source ? kMarker : kIdentity);
        }
    }
}

TEST(HostRotations, ATurnedListenerHandedAQuaternionNamingNoRotationStillHearsTheSourceOnTheSameSide) {
    // The listener turned half about +y has +x on its left: a source at +x is louder in the left ear.
    constexpr float kHalfTurn[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const auto leftOverRight = [&](const BadQuaternion* bad, bool whole) {
        const Ears e = renderSource(48000, 1024, 16, noise(0.25f), [&](TavonumaProperty& l, TavonumaProperty& s) {
            l.setRotation(kHalfTurn[0], kHalfTurn[1], kHalfTurn[2], kHalfTurn[3]);
            if (bad != nullptr && whole) {
                ListenerProp p = *static_cast<const ListenerProp*>(l.getProp());
                std::memcpy(p.rot, bad->q, sizeof p.rot);
                l.setParam(listener_key::RECORD, static_cast<void*>(&p));
            } else if (bad != nullptr) {
                l.setRotation(bad->q[0], bad->q[1], bad->q[2], bad->q[3]);
            }
            s.setParam(source_key::GAIN, 0.0f);
            s.setPosition(2.0f, 0.0f, 0.0f);
        });
        return levelDb(e.left, 8 * 1024) - levelDb(e.right, 8 * 1024);
    };
    const double turned = leftOverRight(nullptr, false);
    ASSERT_GT(turned, 6.0);
    for (const BadQuaternion& bad : kBad) {
        for (bool whole : {false, true}) {
            SCOPED_TRACE(testing::Message() << bad.what << (whole ? ", whole record" : ", setRotation"));
            EXPECT_NEAR(leftOverRight(&bad, whole), turned, 1e-9);
        }
    }
}

}  // namespace
}  // namespace host_api
