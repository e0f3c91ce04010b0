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
    if (!std::isfinite(b.gain) || !allFinite(b.pos)) return;
    float rotation[4];
    normaliseRotation(b.rot, IDENTITY_ROTATION, rotation);
    // The text is copied before the lock is taken, so the lock is never held across an allocation that the
    // host's block could make fail.
    std::string text = b.watermarkString;
    update([&](ListenerProp& p) {
        p.gain = b.gain;
        std::copy(std::begin(b.pos), std::end(b.pos), p.pos);
        std::copy(std::begin(rotation), std::end(rotation), p.rot);
        p.hrtfModel = b.hrtfModel;
        p.headsetModel = b.headsetModel;
        p.isReset = b.isReset;
        p.watermarkEnable = b.watermarkEnable;
        p.watermarkString.swap(text);
        p.isInRoom = b.isInRoom;
    });
}

void ListenerProperty::toMeta(tolv::proc::Meta& meta) const {
    auto& m = dynamic_cast<ListenerMeta&>(meta);
    // Called in the block: never waits for a setter. While one writes, the meta keeps the last block's values and
    // the write is heard in the next block that finds none under way.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const ListenerProp& p = *prop_;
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
