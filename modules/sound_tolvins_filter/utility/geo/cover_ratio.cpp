/*
 * Runs one coverage query and supplies the geometry shared by occluder shapes. getCoverage calls
 * the subclass's calcTVal, then preCheck, then takes shortcuts on a full status, a non-positive
 * cone angle or an empty status. Only after those does it call calcCoverage, whose result it
 * clamps to 1 or maps to the undecided value. The static helpers measure t and distance along a
 * line and move points along the line of sight to a given t. Others give cone radii and reach,
 * rotate points around an axis, and find where an outline's diagonals cross the line from the
 * outline's centre to the disc's centre.
 */
#include "utility/geo/cover_ratio.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <initializer_list>

namespace tolv::util::geo {
namespace {

// Crossing distances below this are treated as this, so that a corner lying on the centre line cannot give 0/0.
constexpr float kMinCrossDist = 0.01f;

}  // namespace

float CoverRatio::getCoverage() {
    calcTVal();
    const PrecheckStatus status = preCheck();
    // The status is stored before any early return, so it is kept even when the result is decided
    // here.
    preCheckStatus_ = status;
    if (status == FULL) return 1.0f;
    // A zero, negative or NaN cone angle has no disc, so coverage is all or nothing by the
    // line-crossing test.
    if (!(coneAngleDegrees() > 0.0f)) return lineOfSightCrosses() ? 1.0f : 0.0f;
    if (status == EMPTY) return 0.0f;
    const float ratio = calcCoverage();
    if (!std::isfinite(ratio)) return undecidedCoverage();
    // A negative ratio is -1 only for subclasses whose undecided value is negative; for the others
    // it becomes 0.
    if (ratio < 0.0f) return undecidedCoverage() < 0.0f ? -1.0f : 0.0f;
    return std::min(ratio, 1.0f);
}

float CoverRatio::calTVal(const Vector3& startPoint, const Vector3& targetPoint, const Vector3& measurePoint) {
    const Vector3 dir = targetPoint - startPoint;
    // Start (0,0,0), target (10,0,0) and measure (3,5,0) give 30 / 100 = 0.3. A target equal to
    // the start divides by zero.
    return dir.dot(measurePoint - startPoint) / dir.dot(dir);
}

float CoverRatio::calTValByVec(const Vector3& startPoint, const Vector3& directionVec, const Vector3& measurePoint) {
    return directionVec.dot(measurePoint - startPoint) / directionVec.dot(directionVec);
}

void CoverRatio::calTValArray(const Vector3& startPoint, const Vector3& targetPoint,
                              std::span<const Vector3> measurePoint, std::span<float> outputTVal) {
    assert(outputTVal.size() >= measurePoint.size());
    for (size_t i = 0; i < measurePoint.size(); ++i)
        outputTVal[i] = calTVal(startPoint, targetPoint, measurePoint[i]);
}

float CoverRatio::calPointDist(const Vector3& pointA, const Vector3& pointB, const Vector3& measurePoint) {
    return calPointDistByVec(pointA, pointB - pointA, measurePoint);
}

float CoverRatio::calPointDistByVec(const Vector3& pointA, const Vector3& vectorAtoB, const Vector3& measurePoint) {
    const Vector3 am = measurePoint - pointA;
    // This is the perpendicular distance from the line: |am|·sin of the angle, which angle gives
    // in degrees. For A at the origin, direction (1,0,0) and point (3,4,0), it is 4.
    return std::sin(toRadians(vectorAtoB.angle(am))) * am.mag();
}

void CoverRatio::calPointDistArray(const Vector3& pointA, const Vector3& pointB,
                                   std::span<const Vector3> measurePoint, std::span<float> outputDist) {
    assert(outputDist.size() >= measurePoint.size());
    for (size_t i = 0; i < measurePoint.size(); ++i) outputDist[i] = calPointDist(pointA, pointB, measurePoint[i]);
}

Vector3 CoverRatio::calProjPoint(const Vector3& directionVec, const Vector3& measurePoint, float measurePointTVal,
                                 float refTVal) {
    // t changes linearly along directionVec, so adding (refTVal - measurePointTVal) steps puts the
    // point at t refTVal before the rounding to three decimals.
    Vector3 p = measurePoint + directionVec * (refTVal - measurePointTVal);
    p.roundThree();
    return p;
}

void CoverRatio::calProjPointArray(const Vector3& directionVec, std::span<const Vector3> measurePoint,
                                   std::span<const float> measurePointTVal, float refTVal,
                                   std::span<Vector3> projPoint) {
    assert(measurePointTVal.size() >= measurePoint.size() && projPoint.size() >= measurePoint.size());
    for (size_t i = 0; i < measurePoint.size(); ++i)
        projPoint[i] = calProjPoint(directionVec, measurePoint[i], measurePointTVal[i], refTVal);
}

float CoverRatio::calParallelogramArea(const Vector3& diagLine1, const Vector3& diagLine2) {
    float theta = diagLine1.angle(diagLine2);
    if (theta > 90.0f) theta = std::fabs(180.0f - theta);
    // Perpendicular diagonals of length 2 and 2 give 0.5·2·2·1 = 2.
    return 0.5f * diagLine1.mag() * diagLine2.mag() * std::sin(toRadians(theta));
}

float CoverRatio::calCoverLen(const Vector3& coneCenterPos, float occConeRadius, const Vector3& farPoint,
                              const Vector3& nearPoint, float farPointTVal, float nearPointTVal) {
    const float f = std::min((farPoint - coneCenterPos).mag(), occConeRadius);
    const float n = std::min((nearPoint - coneCenterPos).mag(), occConeRadius);
    // With both points short of t 1, they lie on one side and the covered length is the difference
    // of their clamped distances; otherwise it is the sum.
    if (farPointTVal < 1.0f && nearPointTVal < 1.0f) return n - f;
    return n + f;
}

float CoverRatio::findMaxVal(std::span<const float> values) {
    assert(!values.empty());
    return values[findMaxValNum(values)];
}

float CoverRatio::findMinVal(std::span<const float> values) {
    assert(!values.empty());
    return values[findMinValNum(values)];
}

int CoverRatio::findMaxValNum(std::span<const float> values) {
    int best = 0;
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] > values[best]) best = static_cast<int>(i);
    return best;
}

int CoverRatio::findMinValNum(std::span<const float> values) {
    int best = 0;
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] < values[best]) best = static_cast<int>(i);
    return best;
}

namespace {

// point + offset moved back along the line of sight to the t of point, rounded to three decimals.
Vector3 shiftedToSameT(const Vector3& srcPos, const Vector3& lisPos, const Vector3& directionVec,
                       const Vector3& point, float pointTVal, const Vector3& offset) {
    const Vector3 pointTemp = point + offset;
    const Vector3 sl = srcPos - lisPos;
    const float pointTempTVal = sl.dot(pointTemp - lisPos) / sl.dot(sl);
    // The temporary point's t is recomputed, and the point is moved back along directionVec by the
    // difference, so the offset left is the part across the line.
    Vector3 shiftPoint = pointTemp + directionVec * (pointTVal - pointTempTVal);
    shiftPoint.roundThree();
    return shiftPoint;
}

}  // namespace

Vector3 CoverRatio::epsilonShiftCalFunc(const Vector3& srcPos, const Vector3& lisPos, const Vector3& directionVec,
                                        const Vector3& point, float pointTVal) {
    Vector3 offset{0.01f, 0.01f, 0.01f};
    // When all three components are equal, the diagonal offset runs along the line and would
    // vanish once moved back to the same t, so z is dropped.
    if (directionVec.x == directionVec.y && directionVec.y == directionVec.z) offset.z = 0.0f;
    const Vector3 shiftPoint = shiftedToSameT(srcPos, lisPos, directionVec, point, pointTVal, offset);
    if (shiftPoint != point) return shiftPoint;
    // A line of sight close to the diagonal leaves almost nothing of the diagonal offset once it is moved back to
    // the same t and rounded; shift along the axis in which the line of sight runs least instead.
    return shiftedToSameT(srcPos, lisPos, directionVec, point, pointTVal,
                          leastRunningAxisOffset(directionVec, 0.01f));
}

void CoverRatio::calRayCrossPoint(const Vector3& centerPoint, const Vector3& axis, float angle,
                                  const Vector3& startPoint, std::span<Vector3> rotatePoint) {
    const float rad = toRadians(angle);
    calRayCrossPointBySinCos(centerPoint, axis, std::sin(rad), std::cos(rad), startPoint, rotatePoint);
}

void CoverRatio::calRayCrossPointBySinCos(const Vector3& centerPoint, const Vector3& axis, float sinStep,
                                          float cosStep, const Vector3& startPoint, std::span<Vector3> rotatePoint) {
    if (rotatePoint.empty()) return;
    const float radius = (startPoint - centerPoint).mag();
    rotatePoint[0] = startPoint;
    if (radius == 0.0f) {
        // A circle of radius 0 is its centre: normalising the zero offset would give NaN points.
        for (size_t i = 1; i < rotatePoint.size(); ++i) rotatePoint[i] = startPoint;
        return;
    }
    const float tengentLen = radius * sinStep;
    // Each step moves inward by r(1 - cos) and sideways by r·sin, which turns the point by the
    // angle on its circle when axis is a unit normal of that circle. A 90° step moves by r inward
    // and r sideways.
    const float centerLen = radius - radius * cosStep;
    for (size_t i = 1; i < rotatePoint.size(); ++i) {
        const Vector3 centerDir = (rotatePoint[i - 1] - centerPoint).norm();
        const Vector3 tengentDir = axis.cross(centerDir).norm();
        // Each point is built from the previous one, so rotatePoint[i] lies i steps around from
        // startPoint.
        rotatePoint[i] = rotatePoint[i - 1] - centerDir * centerLen + tengentDir * tengentLen;
    }
}

float CoverRatio::calCoverRatioByRadius(const Vector3& lisPos, const Vector3& directionVec, const Vector3& occPos,
                                        float& occTVal, float occRadius, float coneAngle) {
    // t is folded to the nearer end, so 0.8 becomes 0.2. The caller's value changes too, because
    // occTVal is a reference.
    if (occTVal > 0.5f) occTVal = 1.0f - occTVal;
    const Vector3 lo = occPos - lisPos;
    // e is the occluder centre's distance from the line of sight, and h is the cone's radius at
    // the folded t.
    const float e = std::sin(toRadians(directionVec.angle(lo))) * lo.mag();
    const float h = directionVec.mag() * occTVal * std::tan(toRadians(coneAngle));
    const float r = occRadius;
    // The discs do not overlap when r ≤ e - h; a NaN also ends here with 0.
    if (!(r > e - h)) return 0.0f;
    // q is the overlap along the line of centres over the cone disc's diameter, or r / h when the
    // occluder disc reaches past the near side. For e 3, h 2 and r 2, q is 0.25 and the result is
    // 0.0625.
    const float q = h <= e + r ? (h + r - e) / (2.0f * h) : r / h;
    return std::min(q * q, 1.0f);
}

float CoverRatio::calMaxRangeTLessThanZero(const Vector3& lisPos, const Vector3& directionVec,
                                           const Vector3& occCenterPos, float occCenterTVal, float coneRadiusCoef) {
    // a is the centre's distance from the line and b is the distance from the listener to the
    // centre's foot on it. coneRadiusCoef is in radians.
    const Vector3 foot = lisPos + directionVec * occCenterTVal;
    const float a = (occCenterPos - foot).mag();
    const float b = (foot - lisPos).mag();
    // When tan(coef) ≤ b / a the result is the plain distance to the listener; otherwise it is
    // a·cos + b·sin.
    if (std::tan(coneRadiusCoef) <= b / a) return std::sqrt(a * a + b * b);
    return a * std::cos(coneRadiusCoef) + b * std::sin(coneRadiusCoef);
}

float CoverRatio::calMaxRangeTInTheMiddle(const Vector3& lisPos, const Vector3& directionVec,
                                          const Vector3& occCenterPos, float occCenterTVal, float coneRadiusCoef) {
    const Vector3 foot = lisPos + directionVec * occCenterTVal;
    const float a = (occCenterPos - foot).mag();
    const float b = (foot - lisPos).mag();
    // b·tan is the cone's radius at the foot. Its difference from a, times cos, is the distance to
    // the cone's surface, which is negative for a centre inside the cone.
    return (a - b * std::tan(coneRadiusCoef)) * std::cos(coneRadiusCoef);
}

float CoverRatio::calMaxRangeTEqualToOne(const Vector3& srcPos, const Vector3& directionVec,
                                         const Vector3& occCenterPos, float coneRadiusCoef) {
    return (occCenterPos - srcPos).mag() - directionVec.mag() * std::tan(coneRadiusCoef);
}

float CoverRatio::calMaxRangeTMoreThanOne(const Vector3& srcPos, const Vector3& directionVec,
                                          const Vector3& occCenterPos, float occCenterTVal, float coneRadiusCoef) {
    const float len = directionVec.mag();
    const float h = len * (occCenterTVal - 1.0f);
    const float ps = (occCenterPos - srcPos).mag();
    // Rounding can leave the difference of squares a hair below 0 for a centre on the line.
    const float l = std::sqrt(std::max(0.0f, ps * ps - h * h));
    const float bigR = len * std::tan(coneRadiusCoef);
    // h is the distance past the source along the line and l is the distance from it. Outside the
    // source disc's rim the result is the distance to the rim; otherwise it is h.
    if (bigR < l) return std::sqrt(h * h + (l - bigR) * (l - bigR));
    return h;
}

bool CoverRatio::occVertexRangeCheck(const Vector3& srcPos, const Vector3& lisPos, float coneAngle,
                                     const Vector3& occCenterPos, float occCenterTVal, float occMaxRange) {
    const Vector3 dir = srcPos - lisPos;
    const float coef = toRadians(coneAngle);
    const float t = occCenterTVal;
    float range;
    if (t < 0.0f) {
        range = calMaxRangeTLessThanZero(lisPos, dir, occCenterPos, t, coef);
    } else if (t < 1.0f) {
        range = calMaxRangeTInTheMiddle(lisPos, dir, occCenterPos, t, coef);
    } else if (t == 1.0f) {
        range = calMaxRangeTEqualToOne(srcPos, dir, occCenterPos, coef);
    } else if (t > 1.0f) {
        range = calMaxRangeTMoreThanOne(srcPos, dir, occCenterPos, t, coef);
    } else {
        // t is NaN (degenerate or non-finite positions): nothing can be measured.
        return false;
    }
    // The box can reach the cone only when the cone comes closer to the centre than the box's
    // largest half-extent.
    return range < occMaxRange;
}

PrecheckStatus CoverRatio::preCheckStatusOf(int code) {
    switch (code) {
        case 0:
            return EMPTY;
        case 1:
            return FULL;
        default:
            return PARTIAL;
    }
}

CoverRatio::ConeDiscs CoverRatio::coneDiscsAt(const Vector3& lisPos, const Vector3& directionVec, float tVal,
                                              float coneAngle) {
    const float tanCone = std::tan(toRadians(coneAngle));
    const Vector3 center = lisPos + directionVec * tVal;
    const float lisSide = (directionVec * tVal).mag();
    // For |dir| 10, t 0.3 and 45°, the centre is 3 from the listener and the radii are 3 and 7,
    // one for the cone opening from each end.
    return {center, lisSide * tanCone, (directionVec.mag() - lisSide) * tanCone};
}

Vector3 CoverRatio::leastRunningAxisOffset(const Vector3& directionVec, float length) {
    const float ax = std::fabs(directionVec.x), ay = std::fabs(directionVec.y), az = std::fabs(directionVec.z);
    Vector3 axisOffset{0.0f, 0.0f, 0.0f};
    // Ties go to x, then y, so (1, 1, 5) gives an x offset.
    if (ax <= ay && ax <= az) {
        axisOffset.x = length;
    } else if (ay <= az) {
        axisOffset.y = length;
    } else {
        axisOffset.z = length;
    }
    return axisOffset;
}

std::optional<Vector3> CoverRatio::centerShiftedOffLine(const Vector3& srcPos, const Vector3& lisPos,
                                                        const Vector3& directionVec, const Vector3& centerPos,
                                                        float centerTVal) {
    // Only a centre exactly on the line is moved; any other centre gives no shift.
    if (centerPos != lisPos + directionVec * centerTVal) return std::nullopt;
    return epsilonShiftCalFunc(srcPos, lisPos, directionVec, centerPos, centerTVal);
}

bool CoverRatio::allInsideDisc(std::span<const Vector3> points, const Vector3& center, float radius) {
    for (const auto& p : points)
        if (!((p - center).mag() < radius)) return false;
    return true;
}

float CoverRatio::discShare(float area, float radius) { return std::min(area / (kPi * (radius * radius)), 1.0f); }

template <size_t N>
bool CoverRatio::splitAcrossCenterLine(const Vector3& outlineCenter, const Vector3& discCenter, const Vector3& axis,
                                       std::array<Vector3, 2 * N> corners, std::array<Vector3, N>& sideA,
                                       std::array<Vector3, N>& sideB) {
    const Vector3& C = outlineCenter;
    const Vector3 centerLineVec = discCenter - C;
    // corners is taken by value, so turning a diagonal here leaves the caller's array unchanged.
    for (size_t k = 0; k < N; ++k) {
        Vector3& first = corners[2 * k];
        if ((first - C).isParallel(centerLineVec)) {
            // A corner on the centre line belongs to neither side: turn the diagonal by one degree.
            std::array<Vector3, 2> turned;
            calRayCrossPoint(C, axis, 1.0f, first, turned);
            const Vector3 shift = turned[1] - first;
            first = turned[1];
            // The partner corner moves by the opposite shift, which keeps the diagonal's midpoint
            // fixed.
            corners[2 * k + 1] = corners[2 * k + 1] - shift;
        }
    }
    size_t countA = 0, countB = 0;
    for (const auto& v : corners) {
        // A result of 1 puts the corner on side A and any other result puts it on side B. The
        // split fails as soon as either side would hold more than N corners.
        if (centerLineVec.cross(v - C).checkSameDirection(axis) == 1) {
            if (countA == N) return false;
            sideA[countA++] = v;
        } else {
            if (countB == N) return false;
            sideB[countB++] = v;
        }
    }
    return true;
}

template <size_t N>
size_t CoverRatio::findCenterLineCrossings(const Vector3& outlineCenter, const Vector3& discCenter,
                                           const std::array<Vector3, N>& a, const std::array<Vector3, N>& b,
                                           CrossPointsInfo& info, std::array<float, N * N>& t) {
    const Vector3& C = outlineCenter;
    const Vector3& K = discCenter;
    const Vector3 centerLineVec = K - C;
    std::array<float, N> tA, tB, dA, dB;
    calTValArray(C, K, a, tA);
    calTValArray(C, K, b, tB);
    calPointDistArray(C, K, a, dA);
    calPointDistArray(C, K, b, dB);
    for (size_t i = 0; i < N; ++i) {
        dA[i] = std::max(dA[i], kMinCrossDist);
        dB[i] = std::max(dB[i], kMinCrossDist);
    }
    std::array<Vector3, N * N> points;
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = 0; j < N; ++j) {
            // The segment from a[i] to b[j] meets the centre line at fraction dA / (dA + dB) along
            // it, and t is interpolated by that fraction. tA 0.2, tB 0.8, dA 1 and dB 3 give 0.35.
            t[N * i + j] = tA[i] + (tB[j] - tA[i]) * dA[i] / (dA[i] + dB[j]);
            points[N * i + j] = C + centerLineVec * t[N * i + j];
        }
    }
    // Index N·i + j maps back to a[i] and b[j]. mx is returned so the caller can read its row and
    // column.
    const auto mx = static_cast<size_t>(findMaxValNum(t));
    const auto mn = static_cast<size_t>(findMinValNum(t));
    info.vertexAMax = a[mx / N];
    info.vertexBMax = b[mx % N];
    info.tMax = t[mx];
    info.tMaxPoint = points[mx];
    info.vertexAMin = a[mn / N];
    info.vertexBMin = b[mn % N];
    info.tMin = t[mn];
    info.tMinPoint = points[mn];
    return mx;
}

// The outlines in use: a box's four diagonals and a cylinder's two.
template bool CoverRatio::splitAcrossCenterLine<2>(const Vector3&, const Vector3&, const Vector3&,
                                                   std::array<Vector3, 4>, std::array<Vector3, 2>&,
                                                   std::array<Vector3, 2>&);
template bool CoverRatio::splitAcrossCenterLine<4>(const Vector3&, const Vector3&, const Vector3&,
                                                   std::array<Vector3, 8>, std::array<Vector3, 4>&,
                                                   std::array<Vector3, 4>&);
template size_t CoverRatio::findCenterLineCrossings<2>(const Vector3&, const Vector3&, const std::array<Vector3, 2>&,
                                                       const std::array<Vector3, 2>&, CrossPointsInfo&,
                                                       std::array<float, 4>&);
template size_t CoverRatio::findCenterLineCrossings<4>(const Vector3&, const Vector3&, const std::array<Vector3, 4>&,
                                                       const std::array<Vector3, 4>&, CrossPointsInfo&,
                                                       std::array<float, 16>&);

bool CoverRatio::extremeCornersOutsideDisc(const Vector3& outlineCenter, const Vector3& discCenter, float R,
                                           const CrossPointsInfo& info) {
    const Vector3& C = outlineCenter;
    const Vector3& K = discCenter;
    const Vector3 ck = K - C;
    const float centerDist = ck.mag();
    float angleMax = 0.0f;
    // Seen from the outline's centre outside the disc, the disc spans asin(R / d) on either side
    // of the centre line. From inside the disc this stays 0.
    if (centerDist >= R) angleMax = std::asin(R / centerDist) * kRadToDeg;
    for (const Vector3* v : {&info.vertexAMax, &info.vertexBMax, &info.vertexAMin, &info.vertexBMin})
        if (!((*v - K).mag() >= R && (*v - C).angle(ck) >= angleMax)) return false;
    return true;
}

float CoverRatio::centerLineSpread(const Vector3& outlineCenter, const Vector3& discCenter, float R, const Vector3& p,
                                   const Vector3& q) {
    // Each distance is clamped to R, so the mean over the diameter lies between 0 and 1.
    return (std::min(calPointDist(outlineCenter, discCenter, p), R) +
            std::min(calPointDist(outlineCenter, discCenter, q), R)) /
           (2.0f * R);
}

}  // namespace tolv::util::geo
