/*
 * Computes how much a box covers the line of sight. calcTVal fills boxInfo_ with corners, t
 * values, face centres and normals, then copies it to boxInfoOld_. preCheck reduces that to empty,
 * full or partial. calcCoverage then clips the corners of boxInfo_ to the slab between listener
 * and source. It projects them onto the plane across the line at the centre's t and compares their
 * outline with the cone's discs from both ends. Finally it scales the larger share by compensation
 * factors. Once clipping has changed boxInfo_, the crossing and straddle tests read boxInfoOld_,
 * the unclipped copy.
 */
#include "utility/geo/box_type_ratio.h"

#include <algorithm>
#include <cmath>

namespace tolv::util::geo {
namespace {

constexpr float kMaskedValue = -32767.0f;

std::array<int, 4> faceGroup(size_t face) {
    return {planeVertexNum[4 * face], planeVertexNum[4 * face + 1], planeVertexNum[4 * face + 2],
            planeVertexNum[4 * face + 3]};
}

}  // namespace

void BoxTypeRatio::calcTVal() {
    // planeInformationCalFunc reads the corners that fillBoxInfo wrote, and the copy is taken only
    // after both have run.
    fillBoxInfo(data_, boxInfo_);
    planeInformationCalFunc();
    boxInfoOld_ = boxInfo_;
}

void BoxTypeRatio::planeInformationCalFunc() {
    const auto& v = boxInfo_.vertexPos;
    for (size_t i = 0; i < 6; ++i) {
        const auto g = faceGroup(i);
        // The face centre is the midpoint of P0 and P3, which are opposite corners of the face.
        boxInfo_.planeCenterPos[i] = (v[g[0]] + v[g[3]]) / 2.0f;
        // Faces 2m and 2m + 1 are opposite, so each odd face takes the negated normal of the face
        // before it instead of computing its own.
        boxInfo_.planeNormVec[i] =
            i % 2 == 0 ? (v[g[1]] - v[g[0]]).cross(v[g[2]] - v[g[0]]) : -boxInfo_.planeNormVec[i - 1];
    }
}

int BoxTypeRatio::boxPreCheckFunc() const {
    // With listener and source in the same place there is no line of sight to cover.
    if (data_.lisPos == data_.srcPos) return 0;
    const int boxPosStatus = boxPosCheck(data_, boxInfo_);
    const bool lisViewStatus = lisViewStatusCheck();
    const bool bigWallStatus = bigWallStatusCheck();
    // Inside wins over both other checks; partial needs position status 2 and both other checks
    // true.
    if (boxPosStatus == 1) return 1;
    if (boxPosStatus != 0 && lisViewStatus && bigWallStatus) return 2;
    return 0;
}

PrecheckStatus BoxTypeRatio::preCheck() const { return preCheckStatusOf(boxPreCheckFunc()); }

bool BoxTypeRatio::bigWallStatusCheck() const {
    int counted = 0;
    for (size_t i = 0; i < 6; ++i) {
        const int src = (data_.srcPos - boxInfo_.planeCenterPos[i]).checkSameDirection(boxInfo_.planeNormVec[i]);
        const int lis = (data_.lisPos - boxInfo_.planeCenterPos[i]).checkSameDirection(boxInfo_.planeNormVec[i]);
        // The product is 1 when the source and listener results for this face match as 1 and 1 or
        // -1 and -1. The check fails only when all six faces count.
        if (src * lis == 1) ++counted;
    }
    return counted != 6;
}

bool BoxTypeRatio::lisViewStatusCheck() const {
    const Vector3& L = data_.lisPos;
    const Vector3& S = data_.srcPos;
    const Vector3 dir = S - L;
    if (checkLineCrossFunc(L, S, boxInfo_)) return true;
    const float t = boxInfo_.centerTVal;
    const float tanCone = std::tan(toRadians(data_.coneAngle));
    // The cone opens from the listener, so its radius at t is |dir|·t·tan. For |dir| 10, t 0.5 and
    // 45°, the radius is 5.
    if (t > 0.0f && t < 1.0f) {
        if (calPointDistByVec(L, dir, boxInfo_.centerPos) <= dir.mag() * t * tanCone) return true;
    } else if (t >= 1.0f || t == 0.0f) {
        return true;
    }
    Vector3 c = boxInfo_.centerPos;
    // A centre lying exactly on the line behind the listener is nudged off it, so that qs below
    // has a direction.
    if (t < 0.0f && boxInfo_.centerPos - dir * t == L)
        c = epsilonShiftCalFunc(S, L, dir, boxInfo_.centerPos, boxInfo_.centerTVal);
    // q keeps c's offset from the line but moves to t 1, so qs is that offset within the source's
    // plane.
    const Vector3 q = c + dir * (1.0f - t);
    const Vector3 qs = q - S;
    const float qsLen = qs.mag();
    // A reference point on the line of sight has no rim direction: the rim collapses onto the source.
    const Vector3 rimPoint = qsLen == 0.0f ? S : S + qs * (dir.mag() * tanCone / qsLen);
    return checkLineCrossFunc(L, rimPoint, boxInfo_);
}

float BoxTypeRatio::calcCoverage() {
    const float a = boxProjMethodProcess();
    // Undecided (-1) is passed on before any factor can scale it.
    if (a == -1.0f) return -1.0f;
    return ratioLimitationByGeomatricRelationship(a * compensationFactor());
}

float BoxTypeRatio::ratioLimitationByGeomatricRelationship(float ratio) const {
    // If the unclipped line of sight misses the box, the ratio is capped at 0.5.
    if (!checkLineCrossFunc(data_.lisPos, data_.srcPos, boxInfoOld_) && ratio > 0.5f) return 0.5f;
    return ratio;
}

void BoxTypeRatio::boxShapeRefinementFunc() {
    // Faces behind the listener are clipped first, then faces beyond the source. Corners 0 and 1
    // end a space diagonal, so their midpoint is the clipped box's centre.
    boxPointReplaceFunc(1);
    boxPointReplaceFunc(2);
    boxInfo_.centerPos = (boxInfo_.vertexPos[0] + boxInfo_.vertexPos[1]) / 2.0f;
    boxInfo_.centerTVal = (boxInfo_.vertexTVal[0] + boxInfo_.vertexTVal[1]) * 0.5f;
}

float BoxTypeRatio::boxProjMethodProcess() {
    const Vector3& L = data_.lisPos;
    const Vector3 dir = data_.srcPos - L;
    // Clipping must come first, because the projection and the discs use the clipped corners and
    // the clipped centre t.
    boxShapeRefinementFunc();
    boxVertexProjFunc(dir);
    const ConeDiscs discs = coneDiscsAt(L, dir, boxInfo_.centerTVal, data_.coneAngle);
    coneCenterPos_ = discs.center;
    const float lisViewRatio = calBoxCoverRatioOnPlaneFunc(discs.lisViewRadius);
    const float srcViewRatio = calBoxCoverRatioOnPlaneFunc(discs.srcViewRadius);
    // The result is the larger of the two coverages, listener side and source side.
    return lisViewRatio >= srcViewRatio ? lisViewRatio : srcViewRatio;
}

bool BoxTypeRatio::checkReplaceStatus(const std::array<float, 4>& planeTVal, int replaceMode) {
    for (float t : planeTVal) {
        // Mode 1 needs all four corners at t ≤ 0 and mode 2 needs all four at t ≥ 1.
        if (replaceMode == 1 && !(t <= 0.0f)) return false;
        if (replaceMode == 2 && !(t >= 1.0f)) return false;
    }
    return true;
}

void BoxTypeRatio::boxPointReplaceFunc(int replaceMode) {
    for (size_t i = 0; i < 6; ++i) {
        const auto update = faceGroup(i);
        // Faces are paired 2m and 2m + 1, so this picks the opposite face. Its group matches edge
        // by edge, so update[k] and target[k] share an edge.
        const auto target = faceGroup(i % 2 == 0 ? i + 1 : i - 1);
        const std::array<float, 4> planeTVal{boxInfo_.vertexTVal[update[0]], boxInfo_.vertexTVal[update[1]],
                                             boxInfo_.vertexTVal[update[2]], boxInfo_.vertexTVal[update[3]]};
        if (checkReplaceStatus(planeTVal, replaceMode)) planePointReplaceFunc(update, target, replaceMode);
    }
}

void BoxTypeRatio::planePointReplaceFunc(const std::array<int, 4>& update, const std::array<int, 4>& target,
                                         int replaceMode) {
    const auto& t = boxInfo_.vertexTVal;
    const std::array<float, 4> updateTVal{t[update[0]], t[update[1]], t[update[2]], t[update[3]]};
    // The reference corner is the face's corner nearest the slab: the largest t when clipping
    // behind the listener, the smallest when clipping beyond the source.
    const int ref = replaceMode == 1 ? findMaxValNum(updateTVal) : findMinValNum(updateTVal);
    const float maxShiftVal = replaceMode == 1 ? 0.0f : 1.0f;
    const float tu = t[update[ref]];
    const float tt = t[target[ref]];
    // For mode 1 with tu -0.5 and tt 1.5, the ratio is 0.5 / 2 = 0.25, which moves the reference
    // corner to t 0. Equal t values give 0 and leave the face as it is.
    const float ratio = tt == tu ? 0.0f : std::fabs(maxShiftVal - tu) / std::fabs(tt - tu);
    pointUpdateFuncArray(update, target, ratio);
}

void BoxTypeRatio::pointUpdateFuncArray(const std::array<int, 4>& update, const std::array<int, 4>& target,
                                        float ratio) {
    auto& v = boxInfo_.vertexPos;
    auto& t = boxInfo_.vertexTVal;
    for (size_t k = 0; k < 4; ++k) {
        const int u = update[k];
        const int g = target[k];
        v[u] += (v[g] - v[u]) * ratio;
        // t changes linearly with position, so interpolating it by the same ratio keeps it matched
        // to the moved corner.
        t[u] += (t[g] - t[u]) * ratio;
    }
}

void BoxTypeRatio::boxVertexProjFunc(const Vector3& directionVec) {
    // Every corner moves along the line of sight to the centre's t. If the centre sits exactly on
    // the line, the centre and all projected corners shift by one common vector, which keeps the
    // outline's shape around it.
    calProjPointArray(directionVec, boxInfo_.vertexPos, boxInfo_.vertexTVal, boxInfo_.centerTVal, boxProjInfo_);
    if (const auto shiftPoint =
            centerShiftedOffLine(data_.srcPos, data_.lisPos, directionVec, boxInfo_.centerPos, boxInfo_.centerTVal)) {
        const Vector3 shift = *shiftPoint - boxInfo_.centerPos;
        boxInfo_.centerPos = *shiftPoint;
        for (auto& p : boxProjInfo_) p += shift;
    }
}

float BoxTypeRatio::calBoxProjArea() const {
    std::array<Vector3, 4> diag;
    // Corners 2k and 2k + 1 end a space diagonal, so these are the four diagonals of the projected
    // box.
    for (size_t k = 0; k < 4; ++k) diag[k] = boxProjInfo_[2 * k] - boxProjInfo_[2 * k + 1];
    float best = calParallelogramArea(diag[0], diag[1]);
    constexpr int pairs[5][2] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    // Each pair gives half the product of the diagonals' lengths times the sine of their angle.
    // The largest of the six pairs is kept.
    for (const auto& p : pairs) best = std::max(best, calParallelogramArea(diag[p[0]], diag[p[1]]));
    return best;
}

float BoxTypeRatio::calBoxCoverRatioOnPlaneFunc(float coneRadius) const {
    // An outline wholly inside the disc covers its area share of the disc; otherwise the crossing
    // method is used.
    if (allInsideDisc(boxProjInfo_, coneCenterPos_, coneRadius)) return discShare(calBoxProjArea(), coneRadius);
    return calBoxOutOfConeRatio(coneRadius);
}

void BoxTypeRatio::findBoxOneDimensionCrossPoint(const std::array<Vector3, 4>& a, const std::array<Vector3, 4>& b,
                                                 CrossPointsInfo& info) const {
    std::array<float, 16> t;
    const size_t mx = findCenterLineCrossings<4>(boxInfo_.centerPos, coneCenterPos_, a, b, info, t);

    // The runners-up of the maximum: the best other B with the same A (row) and the best other A with the same B
    // (column).
    std::array<float, 4> row, column;
    for (size_t k = 0; k < 4; ++k) {
        row[k] = t[4 * (mx / 4) + k];
        column[k] = t[4 * k + mx % 4];
    }
    // The maximum's own entry is overwritten in both row and column, so findMaxValNum picks
    // another index whenever the other t values are above kMaskedValue.
    row[mx % 4] = kMaskedValue;
    column[mx / 4] = kMaskedValue;
    info.vertexB2nd = b[findMaxValNum(row)];
    info.vertexA2nd = a[findMaxValNum(column)];
}

float BoxTypeRatio::calBoxOutOfConeRatio(float coneRadius) const {
    std::array<Vector3, 4> a, b;
    // The result is -1 (undecided) when the eight projected corners do not split four and four
    // across the centre line.
    if (!splitAcrossCenterLine<4>(boxInfo_.centerPos, coneCenterPos_, data_.srcPos - data_.lisPos, boxProjInfo_, a,
                                  b))
        return -1.0f;
    CrossPointsInfo info{};
    findBoxOneDimensionCrossPoint(a, b, info);
    return crossingCoverRatio(coneCenterPos_, coneRadius, info, [&] { return calBoxAreaFactor(coneRadius, info); });
}

float BoxTypeRatio::calBoxAreaFactor(float coneRadius, const CrossPointsInfo& info) const {
    const float R = coneRadius;
    const Vector3& C = boxInfo_.centerPos;
    const Vector3& K = coneCenterPos_;
    if (extremeCornersOutsideDisc(C, K, R, info)) return 1.0f;
    // This is the mean of three corner-to-corner distances across the centre line, as a fraction
    // of the disc's diameter.
    const float tempFactor = ((info.vertexAMax - info.vertexBMax).mag() + (info.vertexA2nd - info.vertexBMax).mag() +
                              (info.vertexAMax - info.vertexB2nd).mag()) /
                             3.0f / (2.0f * R);
    const float lengthFactor = centerLineSpread(C, K, R, info.vertexAMax, info.vertexBMax);
    return std::min(tempFactor, lengthFactor);
}

float BoxTypeRatio::compensationFactor() const {
    const bool crosses = checkLineCrossFunc(data_.lisPos, data_.srcPos, boxInfoOld_);
    // The same-side factor applies only when four corners lie beyond the source and four behind
    // the listener and the unclipped line of sight misses the box.
    const float sameSideRatio = boxStatusClassify(boxInfoOld_) == 2 && !crosses ? calSameSideRatio() : 1.0f;
    return sameSideRatio * calCenterRatio();
}

float BoxTypeRatio::calCenterRatio() const {
    const float t = boxInfo_.centerTVal;
    if (t >= 0.0f && t <= 1.0f) return 1.0f;
    const bool crosses = checkLineCrossFunc(data_.lisPos, data_.srcPos, boxInfoOld_);
    // If the centre lies outside the slab and the line of sight misses the box, the factor is 0
    // behind the listener and 0.5 beyond the source.
    if (t < 0.0f) return crosses ? 1.0f : 0.0f;
    return crosses ? 1.0f : 0.5f;
}

float BoxTypeRatio::calSameSideRatio() const {
    std::array<float, 4> maxSide, minSide;
    int nMax = 0, nMin = 0;
    for (float t : boxInfoOld_.vertexTVal) {
        if (t > 1.0f) {
            // Corners past the source fill maxSide and all others fill minSide, at most four each.
            if (nMax < 4) maxSide[nMax++] = t;
        } else if (nMin < 4) {
            minSide[nMin++] = t;
        }
    }
    if (nMax == 0 || nMin == 0) return 0.0f;
    // tMax is the nearest corner beyond the source and tMin is the nearest corner on the other
    // side.
    const float tMax = findMinVal(std::span<const float>(maxSide.data(), nMax));
    const float tMin = findMaxVal(std::span<const float>(minSide.data(), nMin));
    if (tMax > 1.5f && tMin < -0.5f) return 0.0f;
    // For tMax 1.2 and tMin -0.2, the result is (0.6 + 0.6) · 0.5 = 0.6. Corners further past the
    // slab than 0.5 reduce it.
    const float ratio = ((1.5f - tMax) * 2.0f - (-0.5f - tMin) * 2.0f) * 0.5f;
    return ratio <= 0.0f ? 0.0f : ratio;
}

}  // namespace tolv::util::geo
