#pragma once
// What every coverage measurement against one box shares, worked out once for all the lines of sight measured
// against it: the corners, the inverse rotation for the inside test and, per face, its edge vectors, normal, their
// lengths and the normal's offset. Every answer is exactly the one the plain functions (getBoxVertex,
// isObjectInsideBox, checkLineCrossFunc) give for the same box: the same operations on the same values in the same
// order, only no longer repeated per source and per ray.
#include <array>

#include "utility/geo/box_type_group.h"

namespace tolv::util::geo {

class BoxShape {
public:
    BoxShape() = default;
    // The box of centre pos, rotation rot and full edge lengths size, as in BoxTransformData.
    BoxShape(const Vector3& pos, const Quaternion& rot, const Vector3& size);

    const std::array<Vector3, 8>& corners() const { return corners_; }
    const Vector3& center() const { return center_; }
    // The distance of corner 0 from the centre.
    float cornerReach() const { return cornerReach_; }
    // isObjectInsideBox for this box.
    bool contains(const Vector3& p) const;

    // The start of segments, with its offset along every face's normal.
    struct SegmentStart {
        Vector3 point;
        std::array<float, 6> normalDot;
    };
    SegmentStart segmentStart(const Vector3& p) const;
    // checkLineCrossFunc(start, target) for this box.
    bool segmentCrosses(const SegmentStart& start, const Vector3& target) const;

private:
    struct Face {
        Vector3 p0, p3;
        // p1 - p0, p2 - p0, p1 - p3, p2 - p3, and their lengths.
        Vector3 edge1, edge2, edge3, edge4;
        float edge1Mag, edge2Mag, edge3Mag, edge4Mag;
        Vector3 normal;  // edge1 x edge2
        float normalMag;
        float normalDotP0;
    };
    // linePlaneCrossPoint for one face, the segment given by its start, direction, direction's length and squared
    // length.
    static bool faceCrossed(const Face& f, const Vector3& start, float startNormalDot, const Vector3& direction,
                            float directionMag, float directionDot);

    std::array<Vector3, 8> corners_{};
    Vector3 center_{0.0f, 0.0f, 0.0f};
    float cornerReach_ = 0.0f;
    RotationMatrix inverseRotation_{};
    Vector3 half_{0.0f, 0.0f, 0.0f};
    std::array<Face, 6> faces_{};
};

}  // namespace tolv::util::geo
