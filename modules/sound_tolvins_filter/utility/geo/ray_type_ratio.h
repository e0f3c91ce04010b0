#pragma once
// Coverage of the line of sight by a box, by counting rays: the central ray alone (VERY_SIMPLE), plus one ring of
// five rays at the rim of the solid at either end (SIMPLE, multiples of 1/6), plus an inner ring of half the
// radius (NORMAL, multiples of 1/11). The listener's and the source's view are counted apart; the larger counts.
#include <algorithm>

#include "utility/geo/ray_type_group.h"

namespace tolv::util::geo {

template <BoxType T>
class RayTypeRatio : public RayTypeGroup {
public:
    explicit RayTypeRatio(const BoxTransformData& data) : data_(data) {}

    void calcTVal() override { fillBoxInfo(data_, boxInfo_); }

    PrecheckStatus preCheck() const override {
        const int boxStatus = boxPosCheck(data_, boxInfo_);
        if (boxStatus == 0) return EMPTY;
        if (boxStatus == 1) return FULL;
        return data_.lisPos == data_.srcPos ? EMPTY : PARTIAL;
    }

    float calcCoverage() override {
        const Vector3& L = data_.lisPos;
        const Vector3& S = data_.srcPos;
        const int central = checkLineCrossFunc(L, S, boxInfo_) ? 1 : 0;
        if constexpr (T == VERY_SIMPLE) {
            return static_cast<float>(central);
        } else {
            Vector3 startViewFirstPoint, targetViewFirstPoint;
            findFirstPointForRayCal(S, L, data_.coneAngle, startViewFirstPoint, targetViewFirstPoint);
            const Vector3 p = targetViewFirstPoint - S;
            const int a = calCoverRayCnt(L, S, boxInfo_, targetViewFirstPoint);
            const int b = calCoverRayCnt(S, L, boxInfo_, startViewFirstPoint);
            if constexpr (T == SIMPLE) {
                return static_cast<float>(std::max(a, b) + central) / 6.0f;
            } else {
                const int h = calCoverRayCnt(L, S, boxInfo_, S - p / 2.0f);
                const int l = calCoverRayCnt(S, L, boxInfo_, L - p / 2.0f);
                return static_cast<float>(std::max(a + h, b + l) + central) / 11.0f;
            }
        }
    }

protected:
    float coneAngleDegrees() const override { return data_.coneAngle; }
    bool lineOfSightCrosses() const override { return lineOfSightCrossesBox(data_, boxInfo_); }

private:
    BoxTransformData data_;
    BoxInfo boxInfo_{};
};

}  // namespace tolv::util::geo
