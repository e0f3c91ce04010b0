#pragma once
// Early reflections of a shoebox room by mirror images of the source in its six walls, and the room's
// reverberation time by Sabine's formula. The room is axis-aligned and centred on the origin of the coordinates in
// which the source and receiver are given.
#include <array>
#include <cstdint>
#include <vector>

#include "utility/geo/geo_util.h"

namespace tolv::util::rvb {

struct RoomInfo {
    geo::Vector3 roomDim;                 // extent along x, y, z in metres
    std::array<float, 6> wallReflecRate;  // walls -x, +x, -y, +y, -z, +z
};

struct ISMResult {
    uint32_t delay;  // samples
    float decay;     // amplitude
};

struct ISMInfo {
    geo::Vector3 ismPos;
    float reflectCoeff;
};

class ISM {
public:
    // The highest reflection order accepted; larger orders are clamped to it so that the image count (and the
    // work per call) stays bounded.
    static constexpr uint32_t kMaxReflectionOrder = 32;

    ISM();
    virtual ~ISM() = default;

    void setSampleRate(uint32_t rate);
    // Also sizes the result arrays to getDelayOrder(order) entries and clears them (image numbering depends on the
    // order, so old smoothed distances would belong to other images).
    void setReflectionOrder(uint32_t order);
    void setSourcePos(const geo::Vector3& pos) { sourcePos_ = pos; }
    const geo::Vector3& getSourcePos() const { return sourcePos_; }
    void setReceiverPos(const geo::Vector3& pos) { receiverPos_ = pos; }
    const geo::Vector3& getReceiverPos() const { return receiverPos_; }
    void setRoomInfo(const RoomInfo& info) { roomInfo_ = info; }

    // Delays and strengths of every image of orders 1 to the reflection order, smoothed from the previous call.
    void process();
    // Positions and wall factors of the six first-order images.
    void processIsmInfo();

    const std::vector<ISMResult>& getIsmResult() const { return ismResult_; }
    const std::vector<ISMInfo>& getIsmInfo() const { return ismInfo_; }

    void reset();

    // Reflection factor of image index i on one axis between the wall of coefficient coeff1 (index -1 side) and
    // the one of coeff2 (index +1 side).
    static float getStrength(int i, float coeff1, float coeff2);
    // Number of images of orders 1 to order: the sum of 4k^2 + 2.
    static uint32_t getDelayOrder(uint32_t order);
    // Sabine's estimate in seconds with the six wall values as absorption coefficients. Without absorbing surface:
    // +infinity for a room of positive volume, NaN for an empty one.
    static float getRT60(const RoomInfo& roomInfo);

private:
    geo::Vector3 imagePos(int ix, int iy, int iz) const;
    float wallFactor(int ix, int iy, int iz) const;

    uint32_t sampleRate_ = 44100;
    geo::Vector3 receiverPos_{0.0f, 0.0f, 0.0f};
    geo::Vector3 sourcePos_{0.0f, 0.0f, 0.0f};
    RoomInfo roomInfo_{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
    uint32_t reflecOrder_ = 2;
    uint32_t delayOrder_ = 24;
    std::vector<ISMResult> ismResult_;
    std::vector<ISMInfo> ismInfo_;
    std::vector<float> smoothedDistance_;
};

}  // namespace tolv::util::rvb
