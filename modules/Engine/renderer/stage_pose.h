#pragma once
// How the stages read the poses that metas hold. A position or rotation that still holds the record's "never set"
// marker in every component, or one with a component that is not finite, is no pose at all: the stages then leave
// out whatever depends on it rather than let an overflow or a NaN reach a gain, a cut-off or a sample.
#include <array>

#include "utility/geo/geo_util.h"

namespace tavonuma::pose {

bool isSet(const std::array<float, 3>& position);
bool isSet(const std::array<float, 4>& rotation);

tolv::util::geo::Vector3 toVector(const std::array<float, 3>& v);
tolv::util::geo::Quaternion toQuaternion(const std::array<float, 4>& q);

// A position seen from a reference pose: azimuth and elevation in degrees (the geometry helpers' conventions)
// and the distance.
struct Direction {
    float azimuth;
    float elevation;
    float distance;
};

Direction seenFrom(const tolv::util::geo::Vector3& refPos, const tolv::util::geo::Quaternion& refRot,
                   const tolv::util::geo::Vector3& position);

}  // namespace tavonuma::pose
