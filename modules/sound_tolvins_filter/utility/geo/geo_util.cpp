/*
 * Implements the vector and quaternion operations and the spatial helpers built on them. Rotations
 * go through RotationMatrix::of, so q * v and a prepared matrix agree exactly. The box test and
 * the local pose rotate an offset by an inverse rotation, and the spherical conversion reads a
 * single vector.
 */
#include "utility/geo/geo_util.h"

#include <cmath>

namespace tolv::util::geo {
namespace {

// operator== is strict: components exactly 0.001 apart are unequal.
constexpr float kTolerance = 0.001f;
constexpr double kRadToDegDouble = 57.29577951308232;
constexpr double kPiDouble = 3.141592653589793;

}  // namespace

bool Vector3::operator==(const Vector3& a) const {
    return std::fabs(x - a.x) < kTolerance && std::fabs(y - a.y) < kTolerance && std::fabs(z - a.z) < kTolerance;
}

float Vector3::mag() const { return std::sqrt(x * x + y * y + z * z); }

float Vector3::angle(const Vector3& b) const {
    const float temp1 = dot(b);
    const float temp2 = mag() * b.mag();
    // This also keeps acos from receiving a ratio beyond 1 in magnitude through rounding.
    if (std::fabs(temp1) >= std::fabs(temp2)) return 0.0f;
    const float scaled = std::acos(temp1 / temp2) * 180.0f;
    return static_cast<float>(static_cast<double>(scaled) / kPiDouble);
}

bool Vector3::angleBelowRight(const Vector3& b) const { return angleBelowRightFrom(dot(b), mag() * b.mag(), b); }

bool Vector3::angleIsRight(const Vector3& b) const { return angleIsRightFrom(dot(b), mag() * b.mag(), b); }

Vector3 Vector3::proj(const Vector3& b) const {
    const float len = b.mag();
    const float s = dot(b) / len;
    return (b / len) * s;
}

int Vector3::checkSameDirection(const Vector3& b) const {
    const float d = dot(b);
    if (d > 0.0f) return 1;
    if (d < 0.0f) return -1;
    return 0;
}

bool Vector3::isParallel(const Vector3& b) const {
    const Vector3& a = *this;
    int zeroCount = 0;
    for (int i = 0; i < 3; ++i) {
        // A zero facing a nonzero rules parallelism out, so past this loop both vectors have their
        // zeros in the same places.
        if (a[i] != b[i] && (a[i] == 0.0f || b[i] == 0.0f)) return false;
        if (a[i] == 0.0f) ++zeroCount;
    }
    // With no zeros the ratios are cross-multiplied, e.g. (1,2,3) and (2,4,6) give 1*4 == 2*2 and
    // 1*6 == 2*3.
    if (zeroCount == 0) return a.x * b.y == b.x * a.y && a.x * b.z == b.x * a.z;
    if (zeroCount == 2) return true;
    // With one or three zeros, the two components after the zero in cyclic order are compared,
    // e.g. (1,2,0) and (2,4,0) give 1*4 == 2*2; two zero vectors give 0 == 0.
    const int zeroNum = a.z == 0.0f ? 2 : (a.y == 0.0f ? 1 : 0);
    const int i = (zeroNum + 1) % 3;
    const int j = (zeroNum + 2) % 3;
    return a[i] * b[j] == a[j] * b[i];
}

namespace {

// c to three decimals, halves away from zero. std::round on float needs no integer conversion; a component too
// large to scale by 1000 has no decimals left to round and is kept as it is instead of becoming infinite.
float roundToThousandths(float c) {
    const float scaled = c * 1000.0f;
    if (std::isinf(scaled) && !std::isinf(c)) return c;
    return std::round(scaled) / 1000.0f;
}

}  // namespace

void Vector3::roundThree() {
    x = roundToThousandths(x);
    y = roundToThousandths(y);
    z = roundToThousandths(z);
}

RotationMatrix RotationMatrix::of(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {{{1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * w * z, 2.0f * x * z + 2.0f * w * y},
             {2.0f * x * y + 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * w * x},
             {2.0f * x * z - 2.0f * w * y, 2.0f * y * z + 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y}}};
}

Vector3 Quaternion::operator*(const Vector3& v) const { return RotationMatrix::of(*this).apply(v); }

Quaternion Quaternion::operator*(const Quaternion& a) const {
    const Quaternion& p = *this;
    // The scalar part comes last; the product rotates by a first, then by this.
    return {p.w * a.x + p.x * a.w + p.y * a.z - p.z * a.y, p.w * a.y - p.x * a.z + p.y * a.w + p.z * a.x,
            p.w * a.z + p.x * a.y - p.y * a.x + p.z * a.w, p.w * a.w - p.x * a.x - p.y * a.y - p.z * a.z};
}

bool isObjectInsideBox(Vector3 box_pos, Quaternion box_rot, Vector3 box_dim, Vector3 obj_pos) {
    const Quaternion inv_rot = box_rot.inverse();
    const Vector3 inv_pos = obj_pos - box_pos;
    // The inverse rotation of the offset puts the point in the box's own axes, centred on the
    // origin.
    const Vector3 p = inv_rot * inv_pos;
    const Vector3 half = box_dim * 0.5f;
    // Bounds are inclusive: a (2, 2, 2) box at the origin holds (1, 0, 0); a NaN coordinate is
    // outside.
    return -half.x <= p.x && p.x <= half.x && -half.y <= p.y && p.y <= half.y && -half.z <= p.z && p.z <= half.z;
}

void getLocalTransform(Vector3 earPos, Quaternion earRot, Vector3 srcPos, Quaternion srcRot, Vector3* localPos,
                       Quaternion* localRot) {
    const Quaternion invEarRot = earRot.inverse();
    *localPos = invEarRot * (srcPos - earPos);
    *localRot = invEarRot * srcRot;
}

void transCartesianToSpherical(Vector3 cartCoords, float* theta, float* phi, float* distance) {
    const float x = cartCoords.x;
    const float y = cartCoords.y;
    const float z = cartCoords.z;
    const float r = std::sqrt(z * z + (x * x + y * y));
    // A length that underflows to 0 has no direction either: same answer as the zero vector.
    if ((z == 0.0f && x == 0.0f && y == 0.0f) || r == 0.0f) {
        *distance = 0.0f;
        *theta = 0.0f;
        *phi = 0.0f;
        return;
    }
    *distance = r;

    float a;
    // atan gives (-90, 90); adding pi for x < 0 covers the other half-plane, and subtracting 90
    // puts 0 on +z. E.g. +x gives -90, wrapped to 270; -x gives 180 - 90 = 90; (1, 0, 1) gives 45
    // - 90 = -45, wrapped to 315.
    if (x != 0.0f) {
        a = std::atan(z / x);
        if (x < 0.0f) a = a + kPi;
        a = static_cast<float>(static_cast<double>(a) * kRadToDegDouble);
        a = a - 90.0f;
    } else if (z > 0.0f) {
        a = 0.0f;
    } else if (z < 0.0f) {
        a = 180.0f;
    } else {
        // Only y is nonzero: straight up or down ends at azimuth 270.
        a = -90.0f;
    }
    float t = a < 0.0f ? a + 360.0f : a;
    // A tiny negative angle plus 360 rounds up to 360, which is the same direction as 0.
    if (t >= 360.0f) t = 0.0f;
    *theta = t;

    // E.g. (0, 1, 1) gives asin(0.7071), which is 45 degrees.
    float s = y / r;
    // sqrt of a rounded square can fall a hair short of |y| for subnormal inputs.
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    *phi = static_cast<float>(static_cast<double>(std::asin(s)) * kRadToDegDouble);
}

}  // namespace tolv::util::geo
