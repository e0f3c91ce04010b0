/*
 * Sphere coverage: a pre-check from the radius, the end points and the t value, the coverage from
 * calCoverRatioByRadius, and a nearest-point test for whether the segment enters the sphere.
 */
#include "utility/geo/sphere_type_ratio.h"

#include <algorithm>

namespace tolv::util::geo {

void SphereTypeRatio::calcTVal() { tValue_ = calTVal(data_.lisPos, data_.srcPos, data_.occPos); }

int SphereTypeRatio::spherePreCheckFunc() const {
    // Coincident ends return 0 before the inside test, even when both ends are inside the sphere.
    if (data_.occRadius == 0.0f || data_.lisPos == data_.srcPos) return 0;
    const float distSrcOcc = (data_.occPos - data_.srcPos).mag();
    const float distListenerOcc = (data_.occPos - data_.lisPos).mag();
    if (distSrcOcc <= data_.occRadius || distListenerOcc <= data_.occRadius) return 1;
    if (tValue_ >= 0.997f || tValue_ <= 0.003f) return 0;
    return 2;
}

PrecheckStatus SphereTypeRatio::preCheck() const { return preCheckStatusOf(spherePreCheckFunc()); }

float SphereTypeRatio::calcCoverage() {
    return calCoverRatioByRadius(data_.lisPos, data_.srcPos - data_.lisPos, data_.occPos, tValue_, data_.occRadius,
                                 data_.coneAngle);
}

bool SphereTypeRatio::lineOfSightCrosses() const {
    if (data_.lisPos == data_.srcPos) return false;
    const Vector3 d = data_.srcPos - data_.lisPos;
    // u clamped to [0,1] gives the segment point nearest the centre; e.g. ends (0,0,0) and
    // (10,0,0) with centre (5,1,0) give u 0.5 and distance 1.
    const float u = std::clamp(d.dot(data_.occPos - data_.lisPos) / d.dot(d), 0.0f, 1.0f);
    const Vector3 nearest = data_.lisPos + d * u;
    return (data_.occPos - nearest).mag() < data_.occRadius;
}

}  // namespace tolv::util::geo
