#include "utility/geo/prepared_ray_ratio.h"

#include <algorithm>
#include <cmath>

namespace tolv::util::geo {
namespace {

// The sine and cosine of the 72 degrees between consecutive rays of a ring, as calRayCrossPoint works them out.
struct RingStep {
    float sin;
    float cos;
};
// Computed when the library is loaded: a static computed on first use would be guarded, and a block on one thread
// could wait for another thread computing it.
const RingStep kRingStep{std::sin(toRadians(72.0f)), std::cos(toRadians(72.0f))};
const RingStep& ringStep() { return kRingStep; }

}  // namespace

void PreparedRayRatio::calcTVal() {
    // Without a cone the result is the plain line test unless the listener or the source is inside the box: the
    // t values, which only tell an empty solid from one to measure, are not needed.
    if (!(coneAngle_ > 0.0f)) return;
    // calTVal(lisPos, srcPos, p) for the centre and every corner, the direction and its square taken once.
    const Vector3 dir = srcPos_ - lisPos_;
    const float dirDot = dir.dot(dir);
    centerTVal_ = dir.dot(box_.center() - lisPos_) / dirDot;
    for (size_t i = 0; i < 8; ++i) vertexTVal_[i] = dir.dot(box_.corners()[i] - lisPos_) / dirDot;
}

PrecheckStatus PreparedRayRatio::preCheck() const {
    if (box_.contains(lisPos_) || box_.contains(srcPos_)) return FULL;
    if (!(coneAngle_ > 0.0f)) return EMPTY;
    if (boxStatusClassify(vertexTVal_) == 0) return EMPTY;
    if (!occVertexRangeCheck(srcPos_, lisPos_, coneAngle_, box_.center(), centerTVal_, box_.cornerReach()))
        return EMPTY;
    return lisPos_ == srcPos_ ? EMPTY : PARTIAL;
}

bool PreparedRayRatio::lineOfSightCrosses() const {
    if (lisPos_ == srcPos_) return false;
    return box_.segmentCrosses(box_.segmentStart(lisPos_), srcPos_);
}

int PreparedRayRatio::coverRayCount(const BoxShape::SegmentStart& start, const Vector3& targetPoint,
                                    const Vector3& pointFirst) const {
    std::array<Vector3, emissionRayNum> ring;
    calRayCrossPointBySinCos(targetPoint, targetPoint - start.point, ringStep().sin, ringStep().cos, pointFirst,
                             ring);
    int count = 0;
    for (const Vector3& target : ring)
        if (box_.segmentCrosses(start, target)) ++count;
    return count;
}

float PreparedRayRatio::calcCoverage() {
    const Vector3& L = lisPos_;
    const Vector3& S = srcPos_;
    const BoxShape::SegmentStart fromL = box_.segmentStart(L);
    const int central = box_.segmentCrosses(fromL, S) ? 1 : 0;
    if (type_ == VERY_SIMPLE) return static_cast<float>(central);
    const BoxShape::SegmentStart fromS = box_.segmentStart(S);
    Vector3 startViewFirstPoint, targetViewFirstPoint;
    findFirstPointForRayCal(S, L, coneAngle_, startViewFirstPoint, targetViewFirstPoint);
    const Vector3 p = targetViewFirstPoint - S;
    const int a = coverRayCount(fromL, S, targetViewFirstPoint);
    const int b = coverRayCount(fromS, L, startViewFirstPoint);
    if (type_ == SIMPLE) return static_cast<float>(std::max(a, b) + central) / 6.0f;
    const int h = coverRayCount(fromL, S, S - p / 2.0f);
    const int l = coverRayCount(fromS, L, L - p / 2.0f);
    return static_cast<float>(std::max(a + h, b + l) + central) / 11.0f;
}

}  // namespace tolv::util::geo
