/*
 * Turns a room's setters into changes of its record under the base class's mutex, and hands the
 * record published last to a room meta object on the audio side. Each setter checks its input
 * first and leaves the record untouched when a value is not finite or out of range; only then does
 * it call update, which publishes a whole copy. toMeta never takes the mutex: it reads latest()
 * and copies every field into the meta, which must be a RoomMeta, or the reference cast throws
 * std::bad_cast.
 */
#include "Engine/property/room_property.h"

#include <algorithm>
#include <stdexcept>

#include "Engine/meta/room_meta.h"

namespace tavonuma {

// Every slot of the hand-over starts with the creation id, and id_ keeps it so that a record block
// cannot change it.
RoomProperty::RoomProperty(int id) : PropertyBase(recordWithId(&RoomProp::id, id)), id_(id) {}

void RoomProperty::setPosition(float x, float y, float z) { setVector(&RoomProp::pos, {x, y, z}); }

void RoomProperty::setRotation(float, float, float) { throw std::logic_error("Not implement now"); }

void RoomProperty::setRotation(float x, float y, float z, float w) {
    setRotationField(&RoomProp::rot, {x, y, z, w}, IDENTITY_ROTATION);
}

void RoomProperty::setSize(float x, float y, float z) { setVector(&RoomProp::size, {x, y, z}); }

// Keys 0 and 2 to 7 take slider values truncated toward zero, and anything past their limit is
// ignored. For example, key 3 with 4.7 stores 4 in material[1] when 4 is no more than USER_DEFINE.
void RoomProperty::setParam(int key, float value) {
    if (key == 0) {
        const uint32_t preset = saturatingToUnsigned(value);
        if (preset <= MAX_PRESET) update([&](RoomProp& p) { p.preset = preset; });
    } else if (key >= 2 && key <= 7) {
        const uint32_t material = saturatingToUnsigned(value);
        if (material <= USER_DEFINE) update([&](RoomProp& p) { p.material[key - 2] = material; });
    } else if (!std::isfinite(value)) {
        return;
    } else if (key >= 9 && key <= 14) {
        // Key 9 is reflectionRate[0], and key 14 is reflectionRate[5].
        update([&](RoomProp& p) { p.reflectionRate[key - 9] = value; });
    } else if (key == 15) {
        update([&](RoomProp& p) { p.gain = value; });
    } else if (key == 16) {
        update([&](RoomProp& p) { p.reflectionLevel = value; });
    } else if (key == 17) {
        update([&](RoomProp& p) { p.reverbLevel = value; });
    }
}

namespace {

bool materialsValid(const uint32_t (&materials)[6]) {
    return std::all_of(std::begin(materials), std::end(materials), [](uint32_t m) { return m <= USER_DEFINE; });
}

}  // namespace

// Key -1 takes a whole RoomProp, key 1 takes six materials and key 8 takes six reflection rates.
// The block must hold that many values.
void RoomProperty::setParam(int key, void* block) {
    if (block == nullptr) return;
    switch (key) {
        case -1: {
            const auto& b = *static_cast<const RoomProp*>(block);
            // The whole block is refused if any value would be refused by the single setters. The
            // rotation marker is finite, so it passes this check.
            if (!allFinite(b.pos) || !allFinite(b.rot) || !allFinite(b.size) || !allFinite(b.reflectionRate) ||
                !allFinite({b.gain, b.reflectionLevel, b.reverbLevel}) || b.preset > MAX_PRESET ||
                !materialsValid(b.material))
                return;
            update([&](RoomProp& p) {
                // Everything but the listener-room flag, which the engine decides. The id stays the creation id.
                const uint32_t isLisRoom = p.isLisRoom;
                // The rotation is worked out before p = b overwrites p.rot, because a rotation
                // that names none must fall back on the old one.
                float rotation[4];
                recordRotation(b.rot, IDENTITY_ROTATION, p.rot, rotation);
                p = b;
                std::copy(std::begin(rotation), std::end(rotation), p.rot);
                p.id = id_;
                p.isLisRoom = isLisRoom;
            });
            return;
        }
        case 1: {
            // The values are copied out first, so the check and the store see the same values.
            uint32_t materials[6];
            std::copy_n(static_cast<const uint32_t*>(block), 6, materials);
            if (!materialsValid(materials)) return;
            update([&](RoomProp& p) { std::copy_n(materials, 6, p.material); });
            return;
        }
        case 8: {
            float rates[6];
            std::copy_n(static_cast<const float*>(block), 6, rates);
            if (!allFinite(rates)) return;
            update([&](RoomProp& p) { std::copy_n(rates, 6, p.reflectionRate); });
            return;
        }
        default:
            return;
    }
}

void RoomProperty::toMeta(tolv::proc::Meta& meta) const {
    auto& m = dynamic_cast<RoomMeta&>(meta);
    const RoomProp& p = latest();
    m.setState(ROOM_ENABLE, p.enable != 0);
    m.setState(LISTENER_ROOM, p.isLisRoom != 0);
    m.setPos(p.pos);
    m.setRot(p.rot);
    m.setSize(p.size);
    m.setRoomPreset(p.preset);
    m.setMaterial(p.material);
    m.setReflectionRate(p.reflectionRate);
    m.setGain(p.gain);
    m.setReflectionLevel(p.reflectionLevel);
    m.setReverbLevel(p.reverbLevel);
}

}  // namespace tavonuma
