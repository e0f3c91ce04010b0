/*
 * Holds one room's pose, size, per-wall reflection rates and materials, gain, reflection and
 * reverb levels and preset for a block, plus two state bits from StateMeta; reset restores the
 * defaults below.
 */
#pragma once
// The audio side's per-block copy of one room's parameters.
#include <array>
#include <cstdint>

#include "Engine/meta/state_meta.h"

namespace tavonuma {

class RoomMeta : public StateMeta<ROOM_STATE_NUM> {
public:
    // The number of walls per room: both per-wall arrays hold this many entries, and their setters
    // accept only arrays of exactly this length.
    static constexpr uint32_t ROOM_WALL = 6;

    // Assigning a new object clears both state bits and puts every field back to its initializer,
    // gain included.
    void reset() override { *this = RoomMeta(); }

    void setPos(const float (&v)[3]) { pos_ = {v[0], v[1], v[2]}; }
    const std::array<float, 3>& getPos() const { return pos_; }
    void setSize(const float (&v)[3]) { size_ = {v[0], v[1], v[2]}; }
    const std::array<float, 3>& getSize() const { return size_; }
    void setRot(const float (&v)[4]) { rot_ = {v[0], v[1], v[2], v[3]}; }
    const std::array<float, 4>& getRotation() const { return rot_; }
    void setReflectionRate(const float (&v)[ROOM_WALL]) {
        // The copy goes element by element because a built-in array cannot be assigned to a
        // std::array directly.
        for (uint32_t w = 0; w < ROOM_WALL; ++w) reflectionRate_[w] = v[w];
    }
    const std::array<float, ROOM_WALL>& getReflectionRate() const { return reflectionRate_; }
    void setMaterial(const uint32_t (&v)[ROOM_WALL]) {
        for (uint32_t w = 0; w < ROOM_WALL; ++w) material_[w] = v[w];
    }
    const std::array<uint32_t, ROOM_WALL>& getMaterial() const { return material_; }
    void setGain(float v) { gain_ = v; }
    float getGain() const { return gain_; }
    void setReflectionLevel(float v) { reflectionLevel_ = v; }
    float getReflectionLevel() const { return reflectionLevel_; }
    void setReverbLevel(float v) { reverbLevel_ = v; }
    float getReverbLevel() const { return reverbLevel_; }
    void setRoomPreset(uint32_t v) { preset_ = v; }
    uint32_t getRoomPreset() const { return preset_; }

private:
    std::array<float, 3> pos_ = {0.0f, 0.0f, 0.0f};
    std::array<float, 3> size_ = {0.0f, 0.0f, 0.0f};
    std::array<float, 4> rot_ = {0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, ROOM_WALL> reflectionRate_ = {};
    std::array<uint32_t, ROOM_WALL> material_ = {};
    // Gain is the only scalar float here that starts at 1 rather than 0.
    float gain_ = 1.0f;
    float reflectionLevel_ = 0.0f;
    float reverbLevel_ = 0.0f;
    uint32_t preset_ = 0;
};

}  // namespace tavonuma
