/*
 * Precomputes, for one oriented box, the corners, centre, inverse rotation, half extents and, per
 * face, the edge vectors, normal, their lengths and the plane offset, so that repeated inside
 * tests and segment tests against the same box reuse them. The constructor fills every field.
 * contains rotates a point into the box's own frame and compares it with the half extents.
 * segmentStart stores a start point's dot product with each face normal, and segmentCrosses reuses
 * those six values for every target it is given. Each face is tested through faceCrossed, and the
 * first face crossed decides. A SegmentStart is indexed by this box's faces, so it must come from
 * the same BoxShape that tests it.
 */
#include "utility/geo/box_shape.h"

namespace tolv::util::geo {

BoxShape::BoxShape(const Vector3& pos, const Quaternion& rot, const Vector3& size) {
    // The zero vectors and 0 angle fill the listener, source and cone fields, which getBoxVertex
    // does not read; it uses only occPos, occRot and occSize.
    const Vector3 none{0.0f, 0.0f, 0.0f};
    BoxTypeGroup::getBoxVertex(BoxTransformData{none, none, pos, rot, size, 0.0f}, corners_);
    center_ = pos;
    // Corner 0 has local signs (1, 1, 1), so this is half the space diagonal; size (2, 4, 4) gives
    // 3.
    cornerReach_ = (center_ - corners_[0]).mag();
    // contains needs the inverse rotation because it undoes the box's rotation to test against
    // axis-aligned half extents.
    inverseRotation_ = RotationMatrix::of(rot.inverse());
    half_ = size * 0.5f;
    for (size_t face = 0; face < 6; ++face) {
        const Vector3& p0 = corners_[planeVertexNum[4 * face]];
        const Vector3& p1 = corners_[planeVertexNum[4 * face + 1]];
        const Vector3& p2 = corners_[planeVertexNum[4 * face + 2]];
        const Vector3& p3 = corners_[planeVertexNum[4 * face + 3]];
        Face& f = faces_[face];
        f.p0 = p0;
        f.p3 = p3;
        f.edge1 = p1 - p0;
        f.edge2 = p2 - p0;
        f.edge3 = p1 - p3;
        f.edge4 = p2 - p3;
        f.edge1Mag = f.edge1.mag();
        f.edge2Mag = f.edge2.mag();
        f.edge3Mag = f.edge3.mag();
        f.edge4Mag = f.edge4.mag();
        // The normal is left unnormalised. Its length feeds the angle tests, and normalDotP0 makes
        // the crossing parameter -(n·start - n·p0) / (n·dir).
        f.normal = f.edge1.cross(f.edge2);
        f.normalMag = f.normal.mag();
        f.normalDotP0 = f.normal.dot(p0);
    }
}

bool BoxShape::contains(const Vector3& p) const {
    // Points exactly on a face count as inside, because every comparison is inclusive.
    const Vector3 q = inverseRotation_.apply(p - center_);
    return -half_.x <= q.x && q.x <= half_.x && -half_.y <= q.y && q.y <= half_.y && -half_.z <= q.z &&
           q.z <= half_.z;
}

BoxShape::SegmentStart BoxShape::segmentStart(const Vector3& p) const {
    SegmentStart s{p, {}};
    for (size_t face = 0; face < 6; ++face) s.normalDot[face] = faces_[face].normal.dot(p);
    return s;
}

bool BoxShape::segmentCrosses(const SegmentStart& start, const Vector3& target) const {
    const Vector3 direction = target - start.point;
    const float directionMag = direction.mag();
    const float directionDot = direction.dot(direction);
    for (size_t face = 0; face < 6; ++face) {
        // The loop returns at the first face crossed; later faces are not tested.
        if (faceCrossed(faces_[face], start.point, start.normalDot[face], direction, directionMag, directionDot))
            return true;
    }
    return false;
}

bool BoxShape::faceCrossed(const Face& f, const Vector3& start, float startNormalDot, const Vector3& direction,
                           float directionMag, float directionDot) {
    // dot products commute exactly (each product does, the sum keeps its x, y, z order), so the one of the
    // direction and the normal serves both the right-angle test and the crossing's parameter.
    const float directionNormalDot = direction.dot(f.normal);
    // A direction at a right angle to the normal runs parallel to the plane, which gives no single
    // crossing and a zero divisor on the next line.
    if (direction.angleIsRightFrom(directionNormalDot, directionMag * f.normalMag, f.normal)) return false;
    // For example, start (0,0,-1), target (0,0,1) and a face at z = 0.5 with normal (0,0,k) give
    // paramVal = -(-k - 0.5k) / 2k = 0.75.
    const float paramVal = -(startNormalDot - f.normalDotP0) / directionNormalDot;
    const Vector3 crossPoint = start + direction * paramVal;
    const float t = direction.dot(crossPoint - start) / directionDot;
    if (t < 0.0f || t > 1.0f) return false;
    const Vector3 c1 = crossPoint - f.p0;
    const Vector3 c2 = crossPoint - f.p3;
    const float c1Mag = c1.mag();
    // c2Mag is computed only after the first edge test passes. The four tests bound the face from
    // p0 along edges 1 and 2 and from p3 along edges 4 and 3.
    if (!f.edge1.angleBelowRightFrom(f.edge1.dot(c1), f.edge1Mag * c1Mag, c1)) return false;
    const float c2Mag = c2.mag();
    return f.edge4.angleBelowRightFrom(f.edge4.dot(c2), f.edge4Mag * c2Mag, c2) &&
           f.edge2.angleBelowRightFrom(f.edge2.dot(c1), f.edge2Mag * c1Mag, c1) &&
           f.edge3.angleBelowRightFrom(f.edge3.dot(c2), f.edge3Mag * c2Mag, c2);
}

}  // namespace tolv::util::geo
