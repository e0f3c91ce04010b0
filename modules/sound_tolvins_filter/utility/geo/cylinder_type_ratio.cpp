/*
 * Measures how much of the widened line of sight a finite cylinder occluder covers. calcTVal
 * caches the axis end points and their t values, preCheck decides full, empty or partial from that
 * cache, and calcCoverage clips the axis to the segment, projects it onto the plane across the
 * line of sight at the centre's t, and builds a rectangle-plus-caps outline. That outline is
 * measured against the cone's disc as seen from each end, and the larger share is kept.
 * cylinderInfo_, cylinderProjInfo_ and coneCenterPos_ are shared state that calcCoverage rewrites,
 * so calcTVal must run before each measurement, as getCoverage does.
 */
#include "utility/geo/cylinder_type_ratio.h"

#include <algorithm>
#include <cmath>

namespace tolv::util::geo {

void CylinderTypeRatio::calcTVal() {
    const Vector3& L = data_.lisPos;
    const Vector3& S = data_.srcPos;
    cylinderInfo_.height = data_.occHeight;
    cylinderInfo_.radius = data_.occRadius;
    cylinderInfo_.centerPos = data_.occPos;
    cylinderInfo_.centerTVal = calTVal(L, S, data_.occPos);
    // The ends lie occHeight either side of the centre along the rotated local y axis, so the axis
    // is 2 * occHeight long.
    cylinderInfo_.centerVertexPos = {data_.occPos + data_.occRot * Vector3{0.0f, data_.occHeight, 0.0f},
                                     data_.occPos + data_.occRot * Vector3{0.0f, -data_.occHeight, 0.0f}};
    for (int i = 0; i < 2; ++i) cylinderInfo_.centerVertexTVal[i] = calTVal(L, S, cylinderInfo_.centerVertexPos[i]);
}

// Inside means the point's t along the axis is in [0, 1] and its distance from the axis line is at
// most the radius; points on the end faces or the side count.
bool CylinderTypeRatio::detIsObjInsideCylinder(const Vector3& point) const {
    const Vector3& e0 = cylinderInfo_.centerVertexPos[0];
    const Vector3& e1 = cylinderInfo_.centerVertexPos[1];
    const float t = calTVal(e0, e1, point);
    return t >= 0.0f && t <= 1.0f && calPointDist(e0, e1, point) <= cylinderInfo_.radius;
}

bool CylinderTypeRatio::cylinderRangeCheck() const {
    const float t0 = cylinderInfo_.centerVertexTVal[0];
    const float t1 = cylinderInfo_.centerVertexTVal[1];
    float d;
    if (t0 < 0.0f && t1 < 0.0f) {
        d = std::fabs(std::max(t0, t1));
    } else if (t0 > 1.0f && t1 > 1.0f) {
        d = std::min(t0, t1) - 1.0f;
    } else {
        return true;
    }
    return d * (data_.srcPos - data_.lisPos).mag() < cylinderInfo_.radius;
}

int CylinderTypeRatio::cylinderPreCheckFunc() const {
    const Vector3& L = data_.lisPos;
    const Vector3& S = data_.srcPos;
    // A zero-length line of sight is reported as not covered.
    if (L == S) return 0;
    const float r = cylinderInfo_.radius;
    const float h = cylinderInfo_.height;
    // The cylinder's reach from its centre for the cone test, for example r = 3 and h = 4 give 5.
    const float occMaxHalfLen = std::sqrt(r * r + h * h);
    // A listener or source inside the cylinder counts as fully covered.
    if (detIsObjInsideCylinder(L) || detIsObjInsideCylinder(S)) return 1;
    if (!cylinderRangeCheck()) return 0;
    return occVertexRangeCheck(S, L, data_.coneAngle, cylinderInfo_.centerPos, cylinderInfo_.centerTVal,
                               occMaxHalfLen)
               ? 2
               : 0;
}

PrecheckStatus CylinderTypeRatio::preCheck() const { return preCheckStatusOf(cylinderPreCheckFunc()); }

float CylinderTypeRatio::calcCoverage() { return cylinderProjMethodProcess(); }

void CylinderTypeRatio::cylinderShapeRefinementFunc() {
    auto& v = cylinderInfo_.centerVertexPos;
    auto& t = cylinderInfo_.centerVertexTVal;
    if (t[0] == t[1]) return;
    const int hi = t[0] > t[1] ? 0 : 1;
    const int lo = 1 - hi;
    if (t[hi] > 1.0f) {
        const float frac = (t[hi] - 1.0f) / (t[hi] - t[lo]);
        v[hi] = v[hi] + (v[lo] - v[hi]) * frac;
        t[hi] = 1.0f;
    }
    if (t[lo] < 0.0f) {
        const float frac = std::fabs(t[lo]) / std::fabs(t[lo] - t[hi]);
        v[lo] = v[lo] + (v[hi] - v[lo]) * frac;
        t[lo] = 0.0f;
    }
    cylinderInfo_.centerPos = (v[0] + v[1]) / 2.0f;
    cylinderInfo_.centerTVal = (t[0] + t[1]) * 0.5f;
}

float CylinderTypeRatio::cylinderProjMethodProcess() {
    const Vector3& L = data_.lisPos;
    const Vector3 dir = data_.srcPos - L;
    // Must precede the projection, which takes the refined centre t as its reference plane.
    cylinderShapeRefinementFunc();
    // An axis seen nearly end-on (projected length under 0.001) is treated as a disc of the
    // cylinder's radius; that call also folds centerTVal.
    if (cylinderVertexProjFunc(dir) == 0) {
        return calCoverRatioByRadius(L, dir, cylinderInfo_.centerPos, cylinderInfo_.centerTVal, cylinderInfo_.radius,
                                     data_.coneAngle);
    }
    const ConeDiscs discs = coneDiscsAt(L, dir, cylinderInfo_.centerTVal, data_.coneAngle);
    coneCenterPos_ = discs.center;
    const float lisViewRatio = calCylinderCoverRatioOnPlaneFunc(discs.lisViewRadius);
    const float srcViewRatio = calCylinderCoverRatioOnPlaneFunc(discs.srcViewRadius);
    return std::max(lisViewRatio, srcViewRatio);
}

// Projects the axis ends onto the plane at the centre's t and builds the outline. vertexPos holds
// the rectangle of width 2r as two diagonals, [0]-[1] and [2]-[3], which is the pairing that the
// area and the split rely on.
int CylinderTypeRatio::cylinderVertexProjFunc(const Vector3& directionVec) {
    auto& proj = cylinderProjInfo_.centerVertexProjPos;
    calProjPointArray(directionVec, cylinderInfo_.centerVertexPos, cylinderInfo_.centerVertexTVal,
                      cylinderInfo_.centerTVal, proj);
    // From the first projected end to the second, so that the outermost outline points lie beyond the ends.
    const Vector3 projAxis = proj[1] - proj[0];
    if (projAxis.mag() < 0.001f) return 0;

    const float r = cylinderInfo_.radius;
    const Vector3 dirRot = projAxis.cross(directionVec).norm();
    auto& v = cylinderProjInfo_.vertexPos;
    v[0] = proj[0] + dirRot * r;
    v[1] = proj[1] - dirRot * r;
    v[2] = proj[0] - dirRot * r;
    v[3] = proj[1] + dirRot * r;

    Vector3& center = cylinderInfo_.centerPos;
    // A centre lying on the line of sight is moved off it, and every projected point moves with
    // it, so the outline keeps its shape and the centre line gets a direction.
    if (const auto shiftPoint =
            centerShiftedOffLine(data_.srcPos, data_.lisPos, directionVec, center, cylinderInfo_.centerTVal)) {
        const Vector3 shift = *shiftPoint - center;
        center += shift;
        for (auto& p : v) p += shift;
        for (auto& p : proj) p += shift;
    }

    const Vector3 axis = cylinderInfo_.centerVertexPos[0] - cylinderInfo_.centerVertexPos[1];
    // Projected length over true length is the cosine of the axis tilt out of the plane. The cap
    // ellipse's minor half-axis is r * sin(acos(ratio)): a ratio of 0.6 gives 0.8 r, an axis lying
    // in the plane gives 0, and an end-on axis gives r.
    const float dipAngleRatio = std::min(projAxis.mag() / axis.mag(), 1.0f);
    cylinderProjInfo_.ellipseALen = r;
    cylinderProjInfo_.ellipseBLen = r * std::sin(std::acos(dipAngleRatio));

    const Vector3 unitAxisVec = projAxis.norm();
    // The cap tips are the projected ends pushed outward along the projected axis by the minor
    // half-axis.
    cylinderProjInfo_.axisVertexProjPos = {proj[0] - unitAxisVec * cylinderProjInfo_.ellipseBLen,
                                           proj[1] + unitAxisVec * cylinderProjInfo_.ellipseBLen};
    return 1;
}

// The outline is inside only when all four corners and both cap tips lie strictly within the disc.
bool CylinderTypeRatio::checkCylinderInConeStatus(float coneRadius) const {
    return allInsideDisc(cylinderProjInfo_.vertexPos, coneCenterPos_, coneRadius) &&
           allInsideDisc(cylinderProjInfo_.axisVertexProjPos, coneCenterPos_, coneRadius);
}

float CylinderTypeRatio::calCylinderProjArea() const {
    const auto& v = cylinderProjInfo_.vertexPos;
    return calParallelogramArea(v[0] - v[1], v[2] - v[3]);
}

float CylinderTypeRatio::calCylinderInConeRatio(float coneRadius) const {
    // The two half-ellipse caps together make one full ellipse of area pi * a * b, added to the
    // rectangle.
    const float area = kPi * cylinderProjInfo_.ellipseALen * cylinderProjInfo_.ellipseBLen + calCylinderProjArea();
    return discShare(area, coneRadius);
}

float CylinderTypeRatio::calCylinderCoverRatioOnPlaneFunc(float coneRadius) const {
    if (checkCylinderInConeStatus(coneRadius)) return calCylinderInConeRatio(coneRadius);
    return calCylinderOutOffConeRatio(coneRadius);
}

void CylinderTypeRatio::findCylinderOneDimensionCrossPoint(const std::array<Vector3, 2>& a,
                                                           const std::array<Vector3, 2>& b,
                                                           CrossPointsInfo& info) const {
    std::array<float, 4> t;
    // With N = 2 the crossing index is 2a + b, so mx / 2 picks the side-A corner and mx % 2 the
    // side-B corner.
    const size_t mx = findCenterLineCrossings<2>(cylinderInfo_.centerPos, coneCenterPos_, a, b, info, t);
    // Not read by the cylinder: the other corner of each side.
    info.vertexA2nd = a[1 - mx / 2];
    info.vertexB2nd = b[1 - mx % 2];
}

bool CylinderTypeRatio::cylinderCrossPointUpdateFunc(CrossPointsInfo& info) const {
    const Vector3& C = cylinderInfo_.centerPos;
    const Vector3 centerLineVec = coneCenterPos_ - C;
    // The angle between the projected axis and the centre line, folded into [0, 90] degrees.
    float rotAngle = (cylinderProjInfo_.centerVertexProjPos[0] - C).angle(centerLineVec);
    if (rotAngle > 90.0f) rotAngle = 180.0f - rotAngle;
    const float sizeAngle = std::atan2(cylinderInfo_.radius, cylinderInfo_.height) * kRadToDeg;
    // When the axis runs within atan2(r, h) of the centre line, the extremes are replaced by
    // points symmetric about the centre. Their distance blends the cap-tip distance (at angle 0)
    // toward the corner distance; r = h gives 45 degrees, and 15 degrees gives one third corner
    // plus two thirds cap tip. A NaN angle keeps the found crossings.
    if (!(rotAngle < sizeAngle)) return false;
    const float axisLen = (cylinderProjInfo_.axisVertexProjPos[0] - C).mag();
    float len;
    if (rotAngle == 0.0f) {
        len = axisLen;
    } else {
        const float angleRatio = rotAngle / sizeAngle;
        len = angleRatio * (cylinderProjInfo_.vertexPos[0] - C).mag() + (1.0f - angleRatio) * axisLen;
    }
    const Vector3 unit = centerLineVec.norm();
    info.tMaxPoint = C + unit * len;
    info.tMinPoint = C - unit * len;
    info.tMax = calTValByVec(C, centerLineVec, info.tMaxPoint);
    info.tMin = calTValByVec(C, centerLineVec, info.tMinPoint);
    return true;
}

float CylinderTypeRatio::calCylinderOutOffConeRatio(float coneRadius) const {
    std::array<Vector3, 2> a, b;
    if (!splitAcrossCenterLine<2>(cylinderInfo_.centerPos, coneCenterPos_, data_.srcPos - data_.lisPos,
                                  cylinderProjInfo_.vertexPos, a, b))
        return -1.0f;
    CrossPointsInfo info{};
    findCylinderOneDimensionCrossPoint(a, b, info);
    const bool crossStatus = cylinderCrossPointUpdateFunc(info);
    return crossingCoverRatio(coneCenterPos_, coneRadius, info,
                              [&] { return calCylinderAreaFactor(coneRadius, info, crossStatus); });
}

float CylinderTypeRatio::calCylinderAreaFactor(float coneRadius, const CrossPointsInfo& info,
                                               bool crossStatus) const {
    const float R = coneRadius;
    const Vector3& C = cylinderInfo_.centerPos;
    const Vector3& K = coneCenterPos_;
    // If every extreme corner lies outside the disc, the factor is 1.
    if (extremeCornersOutsideDisc(C, K, R, info)) return 1.0f;

    const float centerDist = (K - C).mag();
    float tiltRatio = cylinderProjInfo_.ellipseBLen / cylinderProjInfo_.ellipseALen;
    if (centerDist < 0.015f) tiltRatio = tiltRatio * 1.2738853f;
    const float lenA = centerLineSpread(C, K, R, info.vertexAMax, info.vertexBMax);
    // With replaced crossings or no caps, only the side corners' spread counts. Otherwise the
    // factor moves toward the cap tips' spread, weighted by the tilt ratio (minor over major
    // half-axis).
    if (crossStatus || cylinderProjInfo_.ellipseBLen == 0.0f) return lenA;
    const auto& ax = cylinderProjInfo_.axisVertexProjPos;
    const float lenB = centerLineSpread(C, K, R, ax[0], ax[1]);
    return lenA + tiltRatio * (lenB - lenA) * 0.785f;
}

bool CylinderTypeRatio::lineOfSightCrosses() const {
    // Clip the segment from the listener to the source against the slab between the end faces and against the
    // infinite tube; it passes through the cylinder when something of positive length remains.
    const Vector3& L = data_.lisPos;
    const Vector3& S = data_.srcPos;
    if (L == S) return false;
    const Vector3& c = data_.occPos;
    const Vector3 halfAxis = cylinderInfo_.centerVertexPos[0] - c;
    const double hl = halfAxis.mag();
    if (!(hl > 0.0)) return false;
    // Unit axis in double precision; hl is the half-length.
    const double ax = halfAxis.x / hl, ay = halfAxis.y / hl, az = halfAxis.z / hl;
    const double mx = double(L.x) - c.x, my = double(L.y) - c.y, mz = double(L.z) - c.z;
    const double dx = double(S.x) - L.x, dy = double(S.y) - L.y, dz = double(S.z) - L.z;
    const double ma = mx * ax + my * ay + mz * az;
    const double da = dx * ax + dy * ay + dz * az;
    double lo = 0.0, hi = 1.0;
    // A segment parallel to the end faces lies either wholly inside the slab or wholly outside it.
    if (da == 0.0) {
        if (!(std::fabs(ma) <= hl)) return false;
    } else {
        // The segment parameters at which it meets the two end planes.
        double u1 = (-hl - ma) / da, u2 = (hl - ma) / da;
        if (u1 > u2) std::swap(u1, u2);
        lo = std::max(lo, u1);
        hi = std::min(hi, u2);
    }
    // The parts perpendicular to the axis give |r + u s|^2 = radius^2, that is qa u^2 + 2 qb u +
    // qc = 0, with roots (-qb ± sqrt(qb^2 - qa qc)) / qa.
    const double rx = mx - ax * ma, ry = my - ay * ma, rz = mz - az * ma;
    const double sx = dx - ax * da, sy = dy - ay * da, sz = dz - az * da;
    const double qa = sx * sx + sy * sy + sz * sz;
    const double qb = rx * sx + ry * sy + rz * sz;
    const double radius = data_.occRadius;
    const double qc = rx * rx + ry * ry + rz * rz - radius * radius;
    // A segment parallel to the axis stays in the tube exactly when its start's radial distance is
    // below the radius.
    if (qa == 0.0) {
        if (!(qc < 0.0)) return false;
    } else {
        const double disc = qb * qb - qa * qc;
        // A tangent or missing line is not a crossing.
        if (!(disc > 0.0)) return false;
        const double root = std::sqrt(disc);
        lo = std::max(lo, (-qb - root) / qa);
        hi = std::min(hi, (-qb + root) / qa);
    }
    // A single touching point does not count as passing through.
    return lo < hi;
}

}  // namespace tolv::util::geo
