#pragma once
// The handle through which a host sets one object's parameters. The engine owns every property object; the host
// borrows the pointer until the matching destroy call. Setters may be called from any thread.
//
// Parameter keys and feature numbers per object type are named in tavonuma_keys.h (listener_key, source_key,
// room_key, occluder_key and the *_feature namespaces), with their units and defaults. A key or feature number
// the object does not have is ignored without a word, and so is a position, rotation or size with a component that
// is not finite: the object keeps the value it had.
#include "engine_api/tavonuma_export.h"
#include "engine_api/tavonuma_keys.h"

namespace tolv::proc {
class Meta;
}

namespace tavonuma {

class TAVONUMA_EXPORT TavonumaProperty {
public:
    virtual ~TavonumaProperty() = default;

    // The object's id; 0 for the listener.
    virtual int getId() const = 0;
    // Fixed values whatever setEnabled was given: true for the listener, sources and occluders, false for rooms.
    // A room acts by default; its switch is the `enable` field of RoomProp (room_key::RECORD).
    virtual bool getEnabled() const = 0;
    // Does nothing on every object.
    virtual void setEnabled(bool enabled) = 0;
    // Metres, world frame: +x right, +y up, +z ahead (see tavonuma_keys.h). For a room and an occluder (a box, a
    // sphere or a cylinder) the position of its centre; a rotation turns the object about it.
    virtual void setPosition(float x, float y, float z) = 0;
    // Three-angle rotations are not supported by any object; they throw std::logic_error and change nothing.
    virtual void setRotation(float a, float b, float c) = 0;
    // Quaternion {x, y, z, w}; the identity {0, 0, 0, 1} faces +z with +y up. Any length names the same rotation
    // (it is stored scaled to unit length); one of length zero or with a component that is not finite names none
    // and is ignored: the object keeps the rotation it had. Every component UNSET_POSE_VALUE (the records' "never
    // set" marker) sets the object back to its initial rotation.
    virtual void setRotation(float x, float y, float z, float w) = 0;
    // Dimensions in metres of a room or a box occluder, full edge lengths along its own x, y and z. The listener and sources have no size: they throw
    // std::logic_error and change nothing.
    virtual void setSize(float x, float y, float z) = 0;
    // Switches a feature on or off (source_feature, listener_feature); rooms and occluders have none.
    virtual void enableFeature(int feature) = 0;
    virtual void disableFeature(int feature) = 0;
    // Always false, on every object: a host keeps track of the features it switched itself.
    virtual bool getFeatureEnabled(int feature) = 0;
    // A float parameter (the *_key namespaces); unsigned parameters take the value truncated toward zero.
    virtual void setParam(int key, float value) = 0;
    // A block parameter: key -1 takes a whole record (ListenerProp, SourceProp, RoomProp or OccluderProp of
    // general/tavonuma_props.h), other block keys take the arrays named in tavonuma_keys.h. A record holding a
    // float, position, rotation or size that is not finite is refused whole; one whose rotation has length zero is
    // taken but for its rotation.
    virtual void setParam(int key, void* block) = 0;
    // Copies the record into the object's meta (the engine's own per-block copy, of a type the installed headers
    // do not define); a meta of another kind throws std::bad_cast. The engine calls it once per block, from
    // getEngineOut (TavonumaEngine::translateProperties); a host never calls it. It never waits for a setter: it
    // copies the record the setters published last, so every write that returned before the call is in the meta.
    virtual void toMeta(tolv::proc::Meta& meta) const = 0;
    // The object's record on the host's side, the one the setters write; its engine-owned fields (a source's
    // occlusion results) hold the engine's latest results as of this call: zeros for a source never measured (one
    // that has not sounded yet), the last measurement for one set aside (see SourceProp). It waits for a setter
    // under way. A host reads through the pointer only while no block renders and no setter runs.
    virtual void* getProp() const = 0;
};

}  // namespace tavonuma
