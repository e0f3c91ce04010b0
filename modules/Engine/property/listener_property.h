/*
 * The listener's property object: its setters publish changes to the listener record, and toMeta
 * copies the latest one into a ListenerMeta. Its id is always 0, it is always enabled, setEnabled
 * is ignored, and feature 0 switches the watermark.
 */
#pragma once
#include "Engine/property/property_base.h"
#include "engine_api/general/tavonuma_props.h"

namespace tavonuma {

class ListenerProperty : public PropertyBase<ListenerProp> {
public:
    // The listener record has no id: the only listener is always 0.
    explicit ListenerProperty(int /*id*/ = 0) {}

    int getId() const override { return 0; }
    bool getEnabled() const override { return true; }
    void setEnabled(bool) override {}
    void setPosition(float x, float y, float z) override;
    // Throws std::logic_error, so only the four-value overload sets the rotation.
    void setRotation(float a, float b, float c) override;
    void setRotation(float x, float y, float z, float w) override;
    void setSize(float x, float y, float z) override;
    // 0 watermark.
    void enableFeature(int feature) override;
    void disableFeature(int feature) override;
    bool getFeatureEnabled(int) override { return false; }
    void setParam(int key, float value) override;
    void setParam(int key, void* block) override;
    void toMeta(tolv::proc::Meta& meta) const override;
};

}  // namespace tavonuma
