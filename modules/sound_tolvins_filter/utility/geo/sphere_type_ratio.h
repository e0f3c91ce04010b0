#pragma once
// Coverage of the line of sight by a sphere.
#include "utility/geo/cover_ratio.h"

namespace tolv::util::geo {

struct SphereTransformData {
    Vector3 srcPos;
    Vector3 lisPos;
    Vector3 occPos;  // centre of the sphere
    float occRadius;
    float coneAngle;  // degrees
};

class SphereTypeRatio : public CoverRatio {
public:
    explicit SphereTypeRatio(const SphereTransformData& data) : data_(data) {}

    void calcTVal() override;
    PrecheckStatus preCheck() const override;
    float calcCoverage() override;

    // 0 not covered, 1 fully covered, 2 to be computed.
    int spherePreCheckFunc() const;

protected:
    float coneAngleDegrees() const override { return data_.coneAngle; }
    bool lineOfSightCrosses() const override;

private:
    SphereTransformData data_;
    float tValue_ = 0.0f;
};

}  // namespace tolv::util::geo
