/*
 * Holds one occluder's pose, shape measures, material, type, strategy and angle for a block, plus
 * its single state bit from StateMeta. Its setters and getters are plain copies, and reset brings
 * everything back to the defaults below.
 */
#pragma once
// The audio side's per-block copy of one occluder's parameters.
#include <array>
#include <cstdint>

#include "Engine/meta/state_meta.h"

namespace tavonuma {

class OccluderMeta : public StateMeta<OCC_STATE_NUM> {
public:
    // Assigning a freshly built object restores every field to its initializer, the state bits
    // included, since a new bitset starts all clear.
    void reset() override { *this = OccluderMeta(); }

    // The fixed-size array parameters make a call with the wrong number of components fail to
    // compile.
    void setPos(const float (&v)[3]) { pos_ = {v[0], v[1], v[2]}; }
    const std::array<float, 3>& getPos() const { return pos_; }
    void setSize(const float (&v)[3]) { size_ = {v[0], v[1], v[2]}; }
    const std::array<float, 3>& getSize() const { return size_; }
    void setRot(const float (&v)[4]) { rot_ = {v[0], v[1], v[2], v[3]}; }
    const std::array<float, 4>& getRotation() const { return rot_; }
    void setRhf(float v) { rhf_ = v; }
    float getRhf() const { return rhf_; }
    void setLfRatio(float v) { lfratio_ = v; }
    float getLfRatio() const { return lfratio_; }
    void setDensity(float v) { density_ = v; }
    float getDensity() const { return density_; }
    void setRadius(float v) { radius_ = v; }
    float getRadius() const { return radius_; }
    void setHeight(float v) { height_ = v; }
    float getHeight() const { return height_; }
    void setMaterial(uint32_t v) { material_ = v; }
    uint32_t getMaterial() const { return material_; }
    void setOccluderType(uint32_t v) { type_ = v; }
    uint32_t getOccluderType() const { return type_; }
    void setOccluderStrategy(uint32_t v) { strategy_ = v; }
    uint32_t getOccluderStrategy() const { return strategy_; }
    void setAngle(float v) { angle_ = v; }
    float getAngle() const { return angle_; }

private:
    // The rotation starts as {0, 0, 0, 1}, the same start value the room and listener copies use.
    std::array<float, 3> pos_ = {0.0f, 0.0f, 0.0f};
    std::array<float, 3> size_ = {0.0f, 0.0f, 0.0f};
    std::array<float, 4> rot_ = {0.0f, 0.0f, 0.0f, 1.0f};
    float rhf_ = 0.0f;
    float lfratio_ = 0.0f;
    float density_ = 0.0f;
    float radius_ = 0.0f;
    float height_ = 0.0f;
    uint32_t material_ = 0;
    uint32_t type_ = 0;
    uint32_t strategy_ = 0;
    float angle_ = 0.0f;
};

}  // namespace tavonuma
