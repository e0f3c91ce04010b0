#pragma once
// The ray-counting coverage of a box (RayTypeRatio) measured against a box prepared once (BoxShape), for the many
// lines of sight a block measures against the same box. Its result is exactly RayTypeRatio's for the same
// positions, box and cone angle: the same pre-check, the same rings of rays and the same crossing tests, with what
// depends on the box alone, or on one end of a ray alone, worked out once. Its pre-check status is RayTypeRatio's
// too, except without a cone (angle 0 or less, or NaN): there it tells only FULL from EMPTY, which is all that
// result depends on.
#include <array>

#include "utility/geo/box_shape.h"
#include "utility/geo/ray_type_group.h"

namespace tolv::util::geo {

class PreparedRayRatio : public RayTypeGroup {
public:
    PreparedRayRatio(BoxType type, const BoxShape& box, const Vector3& srcPos, const Vector3& lisPos, float coneAngle)
        : type_(type), box_(box), srcPos_(srcPos), lisPos_(lisPos), coneAngle_(coneAngle) {}

    void calcTVal() override;
    PrecheckStatus preCheck() const override;
    float calcCoverage() override;

protected:
    float coneAngleDegrees() const override { return coneAngle_; }
    bool lineOfSightCrosses() const override;

private:
    // calCoverRayCnt against the prepared box.
    int coverRayCount(const BoxShape::SegmentStart& start, const Vector3& targetPoint,
                      const Vector3& pointFirst) const;

    BoxType type_;
    const BoxShape& box_;
    Vector3 srcPos_;
    Vector3 lisPos_;
    float coneAngle_;
    float centerTVal_ = 0.0f;
    std::array<float, 8> vertexTVal_{};
};

}  // namespace tolv::util::geo
