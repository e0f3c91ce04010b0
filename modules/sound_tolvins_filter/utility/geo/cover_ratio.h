#pragma once
// Coverage of the line of sight between a listener and a source by one occluder: 0 (free) to 1 (fully covered).
//
// The line of sight is widened into a solid around the segment from the listener L to the source S whose half-angle
// at either end is the occluder's cone angle (degrees). The parameter t of a point P is
// dot(S - L, P - L) / dot(S - L, S - L): 0 at the listener, 1 at the source.
//
// A cone angle of 0 or less (also NaN) has no solid to measure: the coverage is then a plain line test, 1 when the
// segment from the listener to the source passes through the occluder and 0 otherwise, for every shape.
// The result is never NaN or infinite: a calculation that cannot decide gives the shape's "undecided" value
// (-1 for the box projection and the cylinder, which the engine answers by keeping the previous ratio; 0 else).
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "utility/geo/geo_util.h"

namespace tolv::util::geo {

enum PrecheckStatus { FULL = 0, EMPTY = 1, PARTIAL = 2 };

// The two extreme crossings of an outline with a centre line, and the corners that make them.
struct CrossPointsInfo {
    Vector3 vertexAMax;
    Vector3 vertexBMax;
    float tMax;
    Vector3 tMaxPoint;
    Vector3 vertexAMin;
    Vector3 vertexBMin;
    float tMin;
    Vector3 tMinPoint;
    Vector3 vertexA2nd;
    Vector3 vertexB2nd;
};

class CoverRatio {
public:
    virtual ~CoverRatio() = default;
    // Computes the t values that the pre-check needs.
    virtual void calcTVal() = 0;
    virtual PrecheckStatus preCheck() const = 0;
    virtual float calcCoverage() = 0;

    // calcTVal, preCheck (stored in preCheckStatus_), then 1 for FULL, 0 for EMPTY, else calcCoverage.
    float getCoverage();

    PrecheckStatus getPreCheckStatus() const { return preCheckStatus_; }

    // --- shared geometry (angles in degrees) ---
    static float calTVal(const Vector3& startPoint, const Vector3& targetPoint, const Vector3& measurePoint);
    static float calTValByVec(const Vector3& startPoint, const Vector3& directionVec, const Vector3& measurePoint);
    static void calTValArray(const Vector3& startPoint, const Vector3& targetPoint,
                             std::span<const Vector3> measurePoint, std::span<float> outputTVal);
    // Distance of measurePoint from the line AB.
    static float calPointDist(const Vector3& pointA, const Vector3& pointB, const Vector3& measurePoint);
    static float calPointDistByVec(const Vector3& pointA, const Vector3& vectorAtoB, const Vector3& measurePoint);
    static void calPointDistArray(const Vector3& pointA, const Vector3& pointB, std::span<const Vector3> measurePoint,
                                  std::span<float> outputDist);
    // measurePoint moved along directionVec from its t to refTVal, rounded to three decimals.
    static Vector3 calProjPoint(const Vector3& directionVec, const Vector3& measurePoint, float measurePointTVal,
                                float refTVal);
    static void calProjPointArray(const Vector3& directionVec, std::span<const Vector3> measurePoint,
                                  std::span<const float> measurePointTVal, float refTVal,
                                  std::span<Vector3> projPoint);
    // Area of a quadrilateral from its two diagonals.
    static float calParallelogramArea(const Vector3& diagLine1, const Vector3& diagLine2);
    static float calCoverLen(const Vector3& coneCenterPos, float occConeRadius, const Vector3& farPoint,
                             const Vector3& nearPoint, float farPointTVal, float nearPointTVal);
    static float findMaxVal(std::span<const float> values);
    static float findMinVal(std::span<const float> values);
    static int findMaxValNum(std::span<const float> values);
    static int findMinValNum(std::span<const float> values);
    // Moves a point that lies on the line of sight slightly off it, keeping its t.
    static Vector3 epsilonShiftCalFunc(const Vector3& srcPos, const Vector3& lisPos, const Vector3& directionVec,
                                       const Vector3& point, float pointTVal);
    // rotatePoint.size() points on the circle about the axis through centerPoint that passes startPoint, each
    // `angle` degrees further on; a circle of radius 0 gives startPoint throughout.
    static void calRayCrossPoint(const Vector3& centerPoint, const Vector3& axis, float angle,
                                 const Vector3& startPoint, std::span<Vector3> rotatePoint);
    // The same with the sine and cosine of the step (in radians) worked out beforehand.
    static void calRayCrossPointBySinCos(const Vector3& centerPoint, const Vector3& axis, float sinStep,
                                         float cosStep, const Vector3& startPoint, std::span<Vector3> rotatePoint);
    // Coverage of a circular cross-section; occTVal is folded into [0, 0.5] in the caller's variable.
    static float calCoverRatioByRadius(const Vector3& lisPos, const Vector3& directionVec, const Vector3& occPos,
                                       float& occTVal, float occRadius, float coneAngle);
    // Whether an occluder of the given largest half-extent can reach into the solid.
    static bool occVertexRangeCheck(const Vector3& srcPos, const Vector3& lisPos, float coneAngle,
                                    const Vector3& occCenterPos, float occCenterTVal, float occMaxRange);

    // Distance of an occluder centre from the solid, per region of its t (coneRadiusCoef in radians).
    static float calMaxRangeTLessThanZero(const Vector3& lisPos, const Vector3& directionVec,
                                          const Vector3& occCenterPos, float occCenterTVal, float coneRadiusCoef);
    static float calMaxRangeTInTheMiddle(const Vector3& lisPos, const Vector3& directionVec,
                                         const Vector3& occCenterPos, float occCenterTVal, float coneRadiusCoef);
    static float calMaxRangeTEqualToOne(const Vector3& srcPos, const Vector3& directionVec,
                                        const Vector3& occCenterPos, float coneRadiusCoef);
    static float calMaxRangeTMoreThanOne(const Vector3& srcPos, const Vector3& directionVec,
                                         const Vector3& occCenterPos, float occCenterTVal, float coneRadiusCoef);

protected:
    // 180 / pi in single precision, for angles handed back in degrees.
    static constexpr float kRadToDeg = 57.29578f;

    // The status of a pre-check code: 0 not covered, 1 fully covered, anything else to be computed.
    static PrecheckStatus preCheckStatusOf(int code);

    // The disc of the solid across the line of sight at parameter tVal: its centre and its radius as seen from the
    // listener's end and from the source's end (coneAngle in degrees).
    struct ConeDiscs {
        Vector3 center;
        float lisViewRadius;
        float srcViewRadius;
    };
    static ConeDiscs coneDiscsAt(const Vector3& lisPos, const Vector3& directionVec, float tVal, float coneAngle);

    // A unit offset of the given length along the axis in which directionVec runs least (x before y before z).
    static Vector3 leastRunningAxisOffset(const Vector3& directionVec, float length);

    // The point a centre lying on the line of sight is moved to (epsilonShiftCalFunc); nothing for a centre off it.
    static std::optional<Vector3> centerShiftedOffLine(const Vector3& srcPos, const Vector3& lisPos,
                                                       const Vector3& directionVec, const Vector3& centerPos,
                                                       float centerTVal);

    // Whether every point lies strictly inside the disc of the given radius about center.
    static bool allInsideDisc(std::span<const Vector3> points, const Vector3& center, float radius);
    // The share of a disc of the given radius that an area covers, at most 1.
    static float discShare(float area, float radius);

    // Sorts the 2N corners of a projected outline, taken as N diagonals [2k]-[2k+1], to the two sides of the centre
    // line from the outline's centre to the disc's centre; a corner on the centre line turns its diagonal by one
    // degree about the line of sight (axis). False when a side would get more than N corners.
    template <size_t N>
    static bool splitAcrossCenterLine(const Vector3& outlineCenter, const Vector3& discCenter, const Vector3& axis,
                                      std::array<Vector3, 2 * N> corners, std::array<Vector3, N>& sideA,
                                      std::array<Vector3, N>& sideB);

    // The extreme crossings with the centre line (outlineCenter to discCenter) of the N x N segments from a corner
    // of sideA to one of sideB, each crossing weighted by the corners' distances from the line. Fills the extremes
    // of info and the crossings' t (index N * a + b); returns the index of the largest.
    template <size_t N>
    static size_t findCenterLineCrossings(const Vector3& outlineCenter, const Vector3& discCenter,
                                          const std::array<Vector3, N>& sideA, const std::array<Vector3, N>& sideB,
                                          CrossPointsInfo& info, std::array<float, N * N>& crossTVal);

    // Whether the four extreme corners of info all lie outside the disc (radius R about discCenter) and outside the
    // angle it subtends from outlineCenter.
    static bool extremeCornersOutsideDisc(const Vector3& outlineCenter, const Vector3& discCenter, float R,
                                          const CrossPointsInfo& info);
    // The mean distance of p and q from the centre line, each at most R, over the disc's diameter.
    static float centerLineSpread(const Vector3& outlineCenter, const Vector3& discCenter, float R, const Vector3& p,
                                  const Vector3& q);

    // The covered share of a disc whose centre line an outline covers from info.tMinPoint to info.tMaxPoint, scaled
    // by the outline's area factor (asked for only when something is covered).
    template <class AreaFactor>
    static float crossingCoverRatio(const Vector3& discCenter, float coneRadius, const CrossPointsInfo& info,
                                    AreaFactor areaFactor) {
        const float coverLen =
            calCoverLen(discCenter, coneRadius, info.tMaxPoint, info.tMinPoint, info.tMax, info.tMin);
        if (coverLen == 0.0f) return 0.0f;
        return std::min(areaFactor() * coverLen / (2.0f * coneRadius), 1.0f);
    }

    // The cone half-angle of this measurement in degrees.
    virtual float coneAngleDegrees() const = 0;
    // Whether the plain segment from the listener to the source passes through the occluder.
    virtual bool lineOfSightCrosses() const = 0;
    // What a calculation that cannot decide returns.
    virtual float undecidedCoverage() const { return 0.0f; }

    PrecheckStatus preCheckStatus_ = EMPTY;
};

}  // namespace tolv::util::geo
