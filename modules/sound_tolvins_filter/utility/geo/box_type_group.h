#pragma once
// Operations shared by the box occluder calculators: corners and faces of an oriented box, the position pre-check
// and the segment-box crossing test.
#include <array>

#include "utility/geo/cover_ratio.h"

namespace tolv::util::geo {

struct BoxTransformData {
    Vector3 srcPos;
    Vector3 lisPos;
    Vector3 occPos;     // box centre
    Quaternion occRot;  // box rotation
    Vector3 occSize;    // full edge lengths along the box's local x, y, z
    float coneAngle;    // degrees
};

struct BoxInfo {
    Vector3 centerPos;
    float centerTVal;
    std::array<Vector3, 8> vertexPos;
    std::array<float, 8> vertexTVal;
    std::array<Vector3, 6> planeCenterPos;
    std::array<Vector3, 6> planeNormVec;  // outward, not normalised
};

// Signs of the half-extents along local x, y, z per corner; corners 2k and 2k + 1 are opposite ends of a space
// diagonal.
inline constexpr std::array<std::array<float, 3>, 8> kBoxCornerSigns{
    {{1, 1, 1}, {-1, -1, -1}, {1, -1, 1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, -1}, {-1, 1, 1}}};

// Four corners per face, in face order +z, -z, +x, -x, +y, -y. Within a group (P0, P1, P2, P3) P0 and P3 are
// opposite corners and P1, P2 neighbour P0; faces 2m and 2m + 1 are opposite, their groups matched edge by edge.
inline constexpr std::array<int, 24> planeVertexNum{0, 7, 2, 5, 4, 3, 6, 1, 0, 2, 4, 6,
                                                    7, 5, 3, 1, 0, 4, 7, 3, 2, 6, 5, 1};

class BoxTypeGroup : public CoverRatio {
public:
    static void getBoxVertex(const BoxTransformData& data, std::array<Vector3, 8>& vertex);
    // 0 when all corners lie beyond the source or all behind the listener, 2 when four lie beyond and four
    // behind, 1 otherwise.
    static int boxStatusClassify(const BoxInfo& boxInfo);
    static int boxStatusClassify(const std::array<float, 8>& vertexTVal);
    // 1 listener or source inside, 0 out of reach, 2 to be computed.
    static int boxPosCheck(const BoxTransformData& boxTransform, const BoxInfo& boxInfo);
    // Whether the segment crosses any face of the box.
    static bool checkLineCrossFunc(const Vector3& startPoint, const Vector3& targetPoint, const BoxInfo& boxInfo);
    // Whether the segment crosses the face (P0, P1, P2, P3); a point exactly on an edge counts as outside.
    static bool linePlaneCrossPoint(const Vector3& startPoint, const Vector3& targetPoint,
                                    const std::array<Vector3, 4>& planeInfo);

protected:
    // Corners, their t and the centre of a box for the line of sight L -> S.
    static void fillBoxInfo(const BoxTransformData& data, BoxInfo& info);
    // The segment test with the listener and source of data, false when they coincide.
    static bool lineOfSightCrossesBox(const BoxTransformData& data, const BoxInfo& info);
};

}  // namespace tolv::util::geo
