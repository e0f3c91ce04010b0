#pragma once
// Coverage of the line of sight by a box, by projection: the box is clipped to the slab between listener and
// source, projected onto the plane across the line of sight at its centre and its outline compared with the disc of
// the solid there, once as seen from the listener's side and once from the source's. Undecided gives -1.
#include <array>

#include "utility/geo/box_type_group.h"

namespace tolv::util::geo {

class BoxTypeRatio : public BoxTypeGroup {
public:
    explicit BoxTypeRatio(const BoxTransformData& data) : data_(data) {}

    void calcTVal() override;
    PrecheckStatus preCheck() const override;
    float calcCoverage() override;

protected:
    float coneAngleDegrees() const override { return data_.coneAngle; }
    bool lineOfSightCrosses() const override { return lineOfSightCrossesBox(data_, boxInfoOld_); }
    float undecidedCoverage() const override { return -1.0f; }

private:
    void planeInformationCalFunc();
    // 0 not covered, 1 fully covered, 2 to be computed.
    int boxPreCheckFunc() const;
    bool lisViewStatusCheck() const;
    bool bigWallStatusCheck() const;
    float boxProjMethodProcess();
    void boxShapeRefinementFunc();
    void boxPointReplaceFunc(int replaceMode);
    static bool checkReplaceStatus(const std::array<float, 4>& planeTVal, int replaceMode);
    void planePointReplaceFunc(const std::array<int, 4>& update, const std::array<int, 4>& target, int replaceMode);
    void pointUpdateFuncArray(const std::array<int, 4>& update, const std::array<int, 4>& target, float ratio);
    void boxVertexProjFunc(const Vector3& directionVec);
    float calBoxCoverRatioOnPlaneFunc(float coneRadius) const;
    float calBoxProjArea() const;
    float calBoxOutOfConeRatio(float coneRadius) const;
    void findBoxOneDimensionCrossPoint(const std::array<Vector3, 4>& vertexArrayA,
                                       const std::array<Vector3, 4>& vertexArrayB, CrossPointsInfo& info) const;
    float calBoxAreaFactor(float coneRadius, const CrossPointsInfo& info) const;
    float compensationFactor() const;
    float calSameSideRatio() const;
    float calCenterRatio() const;
    float ratioLimitationByGeomatricRelationship(float ratio) const;

    BoxTransformData data_;
    BoxInfo boxInfo_{};
    BoxInfo boxInfoOld_{};
    std::array<Vector3, 8> boxProjInfo_{};
    Vector3 coneCenterPos_{0.0f, 0.0f, 0.0f};
};

}  // namespace tolv::util::geo
