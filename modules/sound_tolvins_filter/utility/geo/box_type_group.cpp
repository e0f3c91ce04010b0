/*
 * Static geometry for box occluders. getBoxVertex turns a BoxTransformData into eight world-space
 * corners. fillBoxInfo adds the t of the centre and of each corner along the line from listener (t
 * 0) to source (t 1). boxStatusClassify and boxPosCheck read those t values for the pre-check.
 * checkLineCrossFunc tests a segment against the six faces through linePlaneCrossPoint.
 * fillBoxInfo must run before the functions that read a BoxInfo.
 */
#include "utility/geo/box_type_group.h"

namespace tolv::util::geo {

void BoxTypeGroup::getBoxVertex(const BoxTransformData& data, std::array<Vector3, 8>& vertex) {
    // The rotation's matrix once for all eight corners: each corner is exactly occRot * local.
    const RotationMatrix rotation = RotationMatrix::of(data.occRot);
    for (size_t i = 0; i < 8; ++i) {
        const auto& s = kBoxCornerSigns[i];
        // For size (2, 4, 6), corner 1 has local (-2, -4, -6), which becomes (-1, -2, -3) after
        // the rotation and the halving on the next line.
        const Vector3 local{s[0] * data.occSize.x, s[1] * data.occSize.y, s[2] * data.occSize.z};
        vertex[i] = data.occPos + rotation.apply(local) * 0.5f;
    }
}

int BoxTypeGroup::boxStatusClassify(const BoxInfo& boxInfo) { return boxStatusClassify(boxInfo.vertexTVal); }

// A t above 1 lies past the source and a t below 0 lies behind the listener. A corner with t in
// [0, 1] counts toward neither.
int BoxTypeGroup::boxStatusClassify(const std::array<float, 8>& vertexTVal) {
    int beyond = 0, behind = 0;
    for (float t : vertexTVal) {
        if (t > 1.0f) ++beyond;
        if (t < 0.0f) ++behind;
    }
    if (beyond == 8 || behind == 8) return 0;
    // For example, four corners at 1.2 and four at -0.3 give 2. A single corner with t inside [0,
    // 1] rules this case out and gives 1.
    if (beyond == 4 && behind == 4) return 2;
    return 1;
}

int BoxTypeGroup::boxPosCheck(const BoxTransformData& boxTransform, const BoxInfo& boxInfo) {
    const auto& d = boxTransform;
    // The inside test comes first, so a listener or source inside the box gives 1 even when every
    // corner lies on one outer side.
    if (isObjectInsideBox(d.occPos, d.occRot, d.occSize, d.lisPos) ||
        isObjectInsideBox(d.occPos, d.occRot, d.occSize, d.srcPos))
        return 1;
    if (boxStatusClassify(boxInfo) == 0) return 0;
    // This is half the space diagonal, which bounds the distance of every corner from the centre.
    const float occMaxHalfLen = (boxInfo.centerPos - boxInfo.vertexPos[0]).mag();
    // The box counts as reachable (2) only when occVertexRangeCheck finds the cone closer to the
    // centre than that bound.
    return occVertexRangeCheck(d.srcPos, d.lisPos, d.coneAngle, boxInfo.centerPos, boxInfo.centerTVal, occMaxHalfLen)
               ? 2
               : 0;
}

bool BoxTypeGroup::checkLineCrossFunc(const Vector3& startPoint, const Vector3& targetPoint, const BoxInfo& boxInfo) {
    // Faces are tested in planeVertexNum order, and the first crossing ends the search.
    for (size_t face = 0; face < 6; ++face) {
        const std::array<Vector3, 4> plane{
            boxInfo.vertexPos[planeVertexNum[4 * face]], boxInfo.vertexPos[planeVertexNum[4 * face + 1]],
            boxInfo.vertexPos[planeVertexNum[4 * face + 2]], boxInfo.vertexPos[planeVertexNum[4 * face + 3]]};
        if (linePlaneCrossPoint(startPoint, targetPoint, plane)) return true;
    }
    return false;
}

bool BoxTypeGroup::linePlaneCrossPoint(const Vector3& startPoint, const Vector3& targetPoint,
                                       const std::array<Vector3, 4>& planeInfo) {
    const Vector3& p0 = planeInfo[0];
    const Vector3& p1 = planeInfo[1];
    const Vector3& p2 = planeInfo[2];
    const Vector3& p3 = planeInfo[3];
    const Vector3 directionVec = targetPoint - startPoint;
    const Vector3 planeVec1 = p1 - p0;
    const Vector3 planeVec2 = p2 - p0;
    const Vector3 planeVec3 = p1 - p3;
    const Vector3 planeVec4 = p2 - p3;
    const Vector3 n = planeVec1.cross(planeVec2);
    // A segment parallel to the face's plane has no single crossing and would divide by zero on
    // the next line.
    if (directionVec.angleIsRight(n)) return false;
    // This solves n·(start + dir·p) = n·p0 for p, the fraction of the segment at which it meets
    // the plane.
    const float paramVal = -(n.dot(startPoint) - n.dot(p0)) / n.dot(directionVec);
    const Vector3 crossPoint = startPoint + directionVec * paramVal;
    const float t = calTVal(startPoint, targetPoint, crossPoint);
    // A t outside [0, 1] means the plane is met beyond one end of the segment.
    if (t < 0.0f || t > 1.0f) return false;
    const Vector3 c1 = crossPoint - p0;
    const Vector3 c2 = crossPoint - p3;
    // The crossing lies inside the face only when it is below a right angle from both edges at P0
    // and from both edges at the opposite corner P3. A point on an edge fails the test.
    return planeVec1.angleBelowRight(c1) && planeVec4.angleBelowRight(c2) && planeVec2.angleBelowRight(c1) &&
           planeVec3.angleBelowRight(c2);
}

void BoxTypeGroup::fillBoxInfo(const BoxTransformData& data, BoxInfo& info) {
    getBoxVertex(data, info.vertexPos);
    info.centerPos = data.occPos;
    // The listener is t 0 and the source is t 1; a centre halfway between them gives 0.5.
    info.centerTVal = calTVal(data.lisPos, data.srcPos, info.centerPos);
    for (size_t i = 0; i < 8; ++i) info.vertexTVal[i] = calTVal(data.lisPos, data.srcPos, info.vertexPos[i]);
}

bool BoxTypeGroup::lineOfSightCrossesBox(const BoxTransformData& data, const BoxInfo& info) {
    // Coincident points give no segment, and calTVal inside the face test would divide by zero.
    if (data.lisPos == data.srcPos) return false;
    return checkLineCrossFunc(data.lisPos, data.srcPos, info);
}

}  // namespace tolv::util::geo
