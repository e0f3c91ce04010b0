#pragma once
// Ray operations of the box calculators that count how many of a small fan of rays between the listener and the
// source cross the box.
#include <span>

#include "utility/geo/box_type_group.h"

namespace tolv::util::geo {

enum BoxType { VERY_SIMPLE = 0, SIMPLE = 1, NORMAL = 2 };

// Rays in one ring; consecutive rays of a ring are 72 degrees apart.
inline constexpr int emissionRayNum = 5;

class RayTypeGroup : public BoxTypeGroup {
public:
    // The first points of the two rings: startViewFirstPoint = target + p, targetViewFirstPoint = start + p, with p
    // perpendicular to the line and |p| = |target - start| * tan(coneAngle).
    static void findFirstPointForRayCal(const Vector3& startPoint, const Vector3& targetPoint, const float& coneAngle,
                                        Vector3& startViewFirstPoint, Vector3& targetViewFirstPoint);
    // How many of the rays from startPoint to the ring about the line through targetPoint that starts at pointFirst
    // cross the box (0 to emissionRayNum).
    static int calCoverRayCnt(const Vector3& startPoint, const Vector3& targetPoint, const BoxInfo& boxInfo,
                              const Vector3& pointFirst);
    // How many of the segments from startPoint to the first dataLen target points cross the box.
    static int checkLineCrossFuncArray(const Vector3& startPoint, std::span<const Vector3> targetPoint,
                                       const BoxInfo& boxInfo, const int& dataLen);
};

}  // namespace tolv::util::geo
