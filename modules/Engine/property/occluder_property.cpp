/*
 * Validates the occluder's setters before publishing their changes to its record with update, so
 * that a rejected value changes nothing. The block form replaces the whole record at once, and
 * toMeta copies the latest published record field by field into an OccluderMeta.
 */
#include "Engine/property/occluder_property.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "Engine/meta/occluder_meta.h"

namespace tavonuma {

// The starting record already has its id field set to id, and id_ keeps that id for the block
// setter.
OccluderProperty::OccluderProperty(int id) : PropertyBase(recordWithId(&OccluderProp::id, id)), id_(id) {}

void OccluderProperty::setPosition(float x, float y, float z) { setVector(&OccluderProp::pos, {x, y, z}); }

void OccluderProperty::setRotation(float, float, float) { throw std::logic_error("Not implement now"); }

void OccluderProperty::setRotation(float x, float y, float z, float w) {
    setRotationField(&OccluderProp::rot, {x, y, z, w}, IDENTITY_ROTATION);
}

void OccluderProperty::setSize(float x, float y, float z) { setVector(&OccluderProp::size, {x, y, z}); }

void OccluderProperty::setParam(int key, float value) {
    uint32_t OccluderProp::*unsignedField = nullptr;
    float OccluderProp::*floatField = nullptr;
    // Key 0 sets the material, keys 6 and 8 set unsigned fields and the other listed keys set
    // float fields; any other key is ignored.
    switch (key) {
        case 0: {
            const uint32_t material = saturatingToUnsigned(value);
            // A material above USER_DEFINE leaves the stored material unchanged.
            if (material <= USER_DEFINE) update([&](OccluderProp& p) { p.material = material; });
            return;
        }
        case 1: floatField = &OccluderProp::rhf; break;
        case 2: floatField = &OccluderProp::lfratio; break;
        case 3: floatField = &OccluderProp::density; break;
        case 4: floatField = &OccluderProp::radius; break;
        case 5: floatField = &OccluderProp::height; break;
        case 6: unsignedField = &OccluderProp::strategy; break;
        case 7: floatField = &OccluderProp::angle; break;
        case 8: unsignedField = &OccluderProp::type; break;
        default: return;
    }
    // Unsigned fields are always written after saturating conversion, while a NaN or infinite
    // float is dropped without a write.
    if (unsignedField) {
        const uint32_t converted = saturatingToUnsigned(value);
        update([&](OccluderProp& p) { p.*unsignedField = converted; });
    } else if (std::isfinite(value)) {
        update([&](OccluderProp& p) { p.*floatField = value; });
    }
}

void OccluderProperty::setParam(int key, void* block) {
    if (key != -1 || block == nullptr) return;
    const auto& b = *static_cast<const OccluderProp*>(block);
    // The record is rejected as a whole if any pose, size or float field is not finite or the
    // material is above USER_DEFINE, so no partial record is ever published.
    if (!allFinite(b.pos) || !allFinite(b.rot) || !allFinite(b.size) ||
        !allFinite({b.rhf, b.lfratio, b.density, b.radius, b.height, b.angle}) || b.material > USER_DEFINE)
        return;
    update([&](OccluderProp& p) {
        float rotation[4];
        // The rotation is derived from the stored p.rot before the assignment below overwrites it,
        // which is why this call comes first.
        recordRotation(b.rot, IDENTITY_ROTATION, p.rot, rotation);
        p = b;
        // The host's id is overwritten, so a block cannot retarget the record to another occluder.
        p.id = id_;
        std::copy(std::begin(rotation), std::end(rotation), p.rot);
    });
}

void OccluderProperty::toMeta(tolv::proc::Meta& meta) const {
    auto& m = dynamic_cast<OccluderMeta&>(meta);
    const OccluderProp& p = latest();
    m.setPos(p.pos);
    m.setRot(p.rot);
    m.setSize(p.size);
    m.setRhf(p.rhf);
    m.setLfRatio(p.lfratio);
    m.setDensity(p.density);
    m.setRadius(p.radius);
    m.setHeight(p.height);
    m.setOccluderType(p.type);
    m.setOccluderStrategy(p.strategy);
    m.setAngle(p.angle);
    m.setMaterial(p.material);
}

}  // namespace tavonuma
