/*
 * Reads the poses held in metas for the stages: tests whether a position or rotation can be used,
 * converts the arrays to the geometry helpers' vector and quaternion, and expresses a point in a
 * reference pose's frame as azimuth, elevation and distance.
 */
#include "Engine/renderer/stage_pose.h"

#include <cmath>

#include "engine_api/general/tavonuma_props.h"

namespace tavonuma::pose {

namespace {

template <size_t N>
bool isSetPose(const std::array<float, N>& values) {
    // Unset only when every component equals the marker: {marker, marker, 1} counts as set. A
    // non-finite component rejects the pose at once.
    bool allUnset = true;
    for (float v : values) {
        if (!std::isfinite(v)) return false;
        allUnset = allUnset && v == UNSET_POSE_VALUE;
    }
    return !allUnset;
}

}  // namespace

bool isSet(const std::array<float, 3>& position) { return isSetPose(position); }
bool isSet(const std::array<float, 4>& rotation) { return isSetPose(rotation); }

tolv::util::geo::Vector3 toVector(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

tolv::util::geo::Quaternion toQuaternion(const std::array<float, 4>& q) { return {q[0], q[1], q[2], q[3]}; }

Direction seenFrom(const tolv::util::geo::Vector3& refPos, const tolv::util::geo::Quaternion& refRot,
                   const tolv::util::geo::Vector3& position) {
    tolv::util::geo::Vector3 local{};
    tolv::util::geo::Quaternion localRot{};
    // Only the position is wanted; the rotation argument is a placeholder.
    tolv::util::geo::getLocalTransform(refPos, refRot, position, {0.0f, 0.0f, 0.0f, 0.0f}, &local, &localRot);
    Direction d{};
    // The local vector in the reference frame becomes spherical coordinates, the angles in the
    // helpers' degrees.
    tolv::util::geo::transCartesianToSpherical(local, &d.azimuth, &d.elevation, &d.distance);
    return d;
}

}  // namespace tavonuma::pose
