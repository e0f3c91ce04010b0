/*
 * Builds the rings of rays used to count coverage of a box and counts the segments that cross it.
 * findFirstPointForRayCal gives a ring's first point, and calCoverRayCnt builds the ring from it
 * and counts through checkLineCrossFuncArray.
 */
#include "utility/geo/ray_type_group.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tolv::util::geo {

void RayTypeGroup::findFirstPointForRayCal(const Vector3& startPoint, const Vector3& targetPoint,
                                           const float& coneAngle, Vector3& startViewFirstPoint,
                                           Vector3& targetViewFirstPoint) {
    const Vector3 directionVec = targetPoint - startPoint;
    // Ring radius: e.g. a line of length 10 and a 45 degree cone give about 10.
    const float occConeRadius = directionVec.mag() * std::tan(toRadians(coneAngle));
    Vector3 offset{1.0f, 1.0f, 1.0f};
    // An offset along (1,1,1) has nothing across a line with equal components, so such a line gets
    // (1,1,0).
    if (directionVec.x == directionVec.y && directionVec.y == directionVec.z) offset.z = 0.0f;
    const Vector3 pointTemp = targetPoint + offset;
    const Vector3 along = pointTemp - targetPoint;
    Vector3 radialVec = along - along.proj(directionVec);
    if (!(radialVec.mag() > 0.0f)) {
        // Nothing of the offset is left across the line: offset along the axis in which the line runs least.
        const Vector3 axisOffset = leastRunningAxisOffset(directionVec, 1.0f);
        radialVec = axisOffset - axisOffset.proj(directionVec);
    }
    // Scaled to the ring radius: for direction (0,0,10) and radius 10, radial (1,1,0) becomes
    // about (7.07,7.07,0).
    const Vector3 p = radialVec * (occConeRadius / radialVec.mag());
    startViewFirstPoint = targetPoint + p;
    targetViewFirstPoint = startPoint + p;
}

int RayTypeGroup::calCoverRayCnt(const Vector3& startPoint, const Vector3& targetPoint, const BoxInfo& boxInfo,
                                 const Vector3& pointFirst) {
    std::array<Vector3, emissionRayNum> ring;
    calRayCrossPoint(targetPoint, targetPoint - startPoint, 72.0f, pointFirst, ring);
    return checkLineCrossFuncArray(startPoint, ring, boxInfo, emissionRayNum);
}

int RayTypeGroup::checkLineCrossFuncArray(const Vector3& startPoint, std::span<const Vector3> targetPoint,
                                          const BoxInfo& boxInfo, const int& dataLen) {
    // A negative dataLen counts nothing, and one past the span's end stops at its size.
    const size_t n = std::min(targetPoint.size(), static_cast<size_t>(std::max(dataLen, 0)));
    int count = 0;
    for (size_t i = 0; i < n; ++i)
        if (checkLineCrossFunc(startPoint, targetPoint[i], boxInfo)) ++count;
    return count;
}

}  // namespace tolv::util::geo
