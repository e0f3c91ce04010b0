#pragma once
// Value types and free functions for every spatial computation: 3-D vectors, rotation quaternions, poses, the
// point-in-oriented-box test, the pose of one object in the frame of another and the spherical view of a vector.
//
// Conventions shared by the whole system: y is vertical; azimuth 0 points along +z, 90 along -x, 180 along -z and
// 270 along +x; elevation is positive towards +y; angles crossing these interfaces are in degrees. All arithmetic
// is single precision unless stated; the order of operations is part of the contract (results are compared
// exactly), so nothing here may be reassociated or contracted.
#include <cmath>

namespace tolv::util::geo {

// pi / 180 in single precision, the one factor used for every degree-to-radian conversion.
inline constexpr float kDegToRad = 0.017453292f;
// pi in single precision.
inline constexpr float kPi = 3.1415927f;

// A cosine at least this far from 0 puts the angle more than 0.05 degrees from a right angle, far beyond what the
// rounding of acos and of the conversion to degrees can move; closer to 0 the angle is computed.
inline constexpr float kClearCosine = 1e-3f;

// An angle given in degrees, in radians, ready for a trigonometric call.
inline float toRadians(float degrees) { return degrees * kDegToRad; }

struct Vector3 {
    float x;
    float y;
    float z;

    Vector3 operator-(const Vector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator+(const Vector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vector3& operator+=(const Vector3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vector3 operator*(const float& s) const { return {x * s, y * s, z * s}; }
    // No guard against s = 0.
    Vector3 operator/(const float& s) const { return {x / s, y / s, z / s}; }
    // Tolerant equality: every component closer than 0.001 (a NaN difference compares unequal).
    bool operator==(const Vector3& a) const;
    bool operator!=(const Vector3& a) const { return !(*this == a); }

    float dot(const Vector3& b) const { return x * b.x + y * b.y + z * b.z; }
    Vector3 cross(const Vector3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    Vector3 scale(const Vector3& b) const { return {x * b.x, y * b.y, z * b.z}; }
    float mag() const;
    // Angle to b in degrees, in [0, 180); parallel, opposite and zero vectors give 0.
    float angle(const Vector3& b) const;
    // angle(b) < 90 and angle(b) == 90, the same answers for every pair of vectors; the angle itself is computed
    // only where the cosine is too close to 0 for its sign to decide.
    bool angleBelowRight(const Vector3& b) const;
    bool angleIsRight(const Vector3& b) const;
    // The same two answers from dot(b) and mag() * b.mag() computed beforehand (a length used against many vectors
    // is worked out once).
    bool angleBelowRightFrom(float dotB, float magProduct, const Vector3& b) const;
    bool angleIsRightFrom(float dotB, float magProduct, const Vector3& b) const;
    // This divided by its length; a zero vector gives NaN components.
    Vector3 norm() const { return *this / mag(); }
    // Projection onto the line of b; a zero b gives NaN components.
    Vector3 proj(const Vector3& b) const;
    // Sign of dot(this, b): 1, -1 or 0 (also 0 for NaN).
    int checkSameDirection(const Vector3& b) const;
    // Exact test that both vectors lie on one line through the origin.
    bool isParallel(const Vector3& b) const;
    // Rounds every component to three decimals, halves away from zero.
    void roundThree();

    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};

inline bool Vector3::angleBelowRightFrom(float dotB, float magProduct, const Vector3& b) const {
    if (std::fabs(dotB) >= std::fabs(magProduct)) return true;  // angle() gives 0
    const float cosine = dotB / magProduct;
    if (cosine >= kClearCosine) return true;
    if (cosine <= -kClearCosine) return false;
    return angle(b) < 90.0f;
}

inline bool Vector3::angleIsRightFrom(float dotB, float magProduct, const Vector3& b) const {
    if (std::fabs(dotB) >= std::fabs(magProduct)) return false;  // angle() gives 0
    const float cosine = dotB / magProduct;
    if (cosine >= kClearCosine || cosine <= -kClearCosine) return false;
    return angle(b) == 90.0f;
}

// Rotation {x, y, z, w}; identity {0, 0, 0, 1}. Taken to be of unit length; nothing normalises one.
struct Quaternion {
    float x;
    float y;
    float z;
    float w;

    // The conjugate, which inverts unit quaternions only.
    Quaternion inverse() const { return {-x, -y, -z, w}; }
    // v rotated by this quaternion (rotation matrix of a unit quaternion).
    Vector3 operator*(const Vector3& v) const;
    // Hamilton product this (x) a.
    Quaternion operator*(const Quaternion& a) const;
    Quaternion& operator*=(const Quaternion& a) {
        *this = *this * a;
        return *this;
    }
};

// The rotation matrix of a quaternion, its entries worked out once for rotating many vectors: apply(v) gives
// exactly q * v.
struct RotationMatrix {
    float m[3][3];

    static RotationMatrix of(const Quaternion& q);
    Vector3 apply(const Vector3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
};

struct TransformData {
    Vector3 pos;
    Quaternion rot;
};

// Whether obj_pos lies inside the box of centre box_pos, rotation box_rot and full edge lengths box_dim; a point
// on a face is inside.
bool isObjectInsideBox(Vector3 box_pos, Quaternion box_rot, Vector3 box_dim, Vector3 obj_pos);

// The pose of src in the frame of the reference pose ear.
void getLocalTransform(Vector3 earPos, Quaternion earRot, Vector3 srcPos, Quaternion srcRot, Vector3* localPos,
                       Quaternion* localRot);

// Azimuth theta in [0, 360) and elevation phi in [-90, 90], both in degrees, and the radius. The zero vector, and
// any vector whose length underflows to 0, gives 0 for all three.
void transCartesianToSpherical(Vector3 cartCoords, float* theta, float* phi, float* distance);

}  // namespace tolv::util::geo
