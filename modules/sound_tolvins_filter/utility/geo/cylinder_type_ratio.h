#pragma once
// Coverage of the line of sight by a cylinder: the cylinder is clipped to the slab between listener and source and
// projected onto the plane across the line of sight through its centre, where its outline (two half-ellipses and
// a quadrilateral) is compared with the disc of the solid seen from the listener's and from the source's side.
#include <array>

#include "utility/geo/cover_ratio.h"

namespace tolv::util::geo {

struct CylinderTransformData {
    Vector3 srcPos;
    Vector3 lisPos;
    Vector3 occPos;     // centre of the cylinder
    Quaternion occRot;  // the axis is the local y axis
    Vector3 occSize;    // carried, not read
    float occRadius;
    float occHeight;  // distance from the centre to each end face: half the cylinder's length
    float coneAngle;  // degrees
};

struct CylinderInfo {
    float height;
    float radius;
    Vector3 centerPos;
    float centerTVal;
    std::array<Vector3, 2> centerVertexPos;  // centres of the two end faces
    std::array<float, 2> centerVertexTVal;
};

struct CylinderProjectInfo {
    float ellipseALen;
    float ellipseBLen;
    std::array<Vector3, 2> centerVertexProjPos;
    std::array<Vector3, 2> axisVertexProjPos;
    std::array<Vector3, 4> vertexPos;  // [0]-[1] and [2]-[3] are diagonals of the projected outline
};

class CylinderTypeRatio : public CoverRatio {
public:
    explicit CylinderTypeRatio(const CylinderTransformData& data) : data_(data) {}

    void calcTVal() override;
    PrecheckStatus preCheck() const override;
    float calcCoverage() override;

    // 0 not covered, 1 fully covered, 2 to be computed.
    int cylinderPreCheckFunc() const;

protected:
    float coneAngleDegrees() const override { return data_.coneAngle; }
    bool lineOfSightCrosses() const override;
    float undecidedCoverage() const override { return -1.0f; }

private:
    bool detIsObjInsideCylinder(const Vector3& point) const;
    bool cylinderRangeCheck() const;
    float cylinderProjMethodProcess();
    void cylinderShapeRefinementFunc();
    int cylinderVertexProjFunc(const Vector3& directionVec);
    float calCylinderCoverRatioOnPlaneFunc(float coneRadius) const;
    bool checkCylinderInConeStatus(float coneRadius) const;
    float calCylinderInConeRatio(float coneRadius) const;
    float calCylinderProjArea() const;
    float calCylinderOutOffConeRatio(float coneRadius) const;
    void findCylinderOneDimensionCrossPoint(const std::array<Vector3, 2>& vertexArrayA,
                                            const std::array<Vector3, 2>& vertexArrayB, CrossPointsInfo& info) const;
    bool cylinderCrossPointUpdateFunc(CrossPointsInfo& info) const;
    float calCylinderAreaFactor(float coneRadius, const CrossPointsInfo& info, bool crossStatus) const;

    CylinderTransformData data_;
    CylinderInfo cylinderInfo_{};
    CylinderProjectInfo cylinderProjInfo_{};
    Vector3 coneCenterPos_{0.0f, 0.0f, 0.0f};
};

}  // namespace tolv::util::geo
