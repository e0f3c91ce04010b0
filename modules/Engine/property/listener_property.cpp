#include "Engine/property/listener_property.h"

#include <algorithm>
#include <stdexcept>

#include "Engine/meta/listener_meta.h"

namespace tavonuma {

void ListenerProperty::setPosition(float x, float y, float z) { setVector(&ListenerProp::pos, {x, y, z}); }

void ListenerProperty::setRotation(float, float, float) { throw std::logic_error("Not implement now"); }

void ListenerProperty::setRotation(float x, float y, float z, float w) {
    setRotationField(&ListenerProp::rot, {x, y, z, w}, IDENTITY_ROTATION);
}

void ListenerProperty::setSize(float, float, float) { throw std::logic_error("This property has no setSize method."); }

void ListenerProperty::enableFeature(int feature) {
    if (feature == 0) update([](ListenerProp& p) { p.watermarkEnable = 1; });
}

void ListenerProperty::disableFeature(int feature) {
    if (feature == 0) update([](ListenerProp& p) { p.watermarkEnable = 0; });
}

void ListenerProperty::setParam(int key, float value) {
    switch (key) {
        case 0:
            if (std::isfinite(value)) update([&](ListenerProp& p) { p.gain = value; });
            return;
        case 1: {
            const uint32_t v = saturatingToUnsigned(value);
            update([&](ListenerProp& p) { p.headsetModel = v; });
            return;
        }
        case 2: {
            const uint32_t v = saturatingToUnsigned(value);
            update([&](ListenerProp& p) { p.hrtfModel = v; });
            return;
        }
        case 4:
            if (!std::isnan(value)) update([&](ListenerProp& p) { p.isReset = value != 0.0f; });
            return;
        default:
            return;
    }
}

void ListenerProperty::setParam(int key, void* block) {
    if (key != -1 || block == nullptr) return;
    const auto& b = *static_cast<const ListenerProp*>(block);
    if (!std::isfinite(b.gain) || !allFinite(b.pos) || !allFinite(b.rot)) return;
    update([&](ListenerProp& p) {
        // Every field is the host's: the listener record has no id and no engine-owned field. A copy of the text
        // that fails for want of memory leaves the stored record as it was (update works on a copy of it).
        float rotation[4];
        recordRotation(b.rot, IDENTITY_ROTATION, p.rot, rotation);
        p = b;
        std::copy(std::begin(rotation), std::end(rotation), p.rot);
    });
}

void ListenerProperty::toMeta(tolv::proc::Meta& meta) const {
    auto& m = dynamic_cast<ListenerMeta&>(meta);
    // The record published last: the text is copied into the meta's own storage, so the block allocates nothing.
    const ListenerProp& p = latest();
    m.setState(LISTENER_IN_ROOM, p.isInRoom != 0);
    m.setHrtfModel(p.hrtfModel);
    m.setHeadsetModel(p.headsetModel);
    m.setListenerGain(p.gain);
    m.setListenerPos(p.pos);
    m.setListenerRot(p.rot);
    m.setState(WATERMARK_ENABLE, p.watermarkEnable != 0);
    m.setWatermarkString(p.watermarkString);
    m.setReset(p.isReset);
}

}  // namespace tavonuma
