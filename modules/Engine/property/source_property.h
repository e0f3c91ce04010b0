#pragma once
#include "Engine/property/property_base.h"
#include "engine_api/general/tavonuma_props.h"

namespace tavonuma {

class SourceProperty : public PropertyBase<SourceProp> {
public:
    explicit SourceProperty(int id);

    // The id the source was created with; a record block never changes it.
    int getId() const override { return id_; }
    bool getEnabled() const override { return true; }
    void setEnabled(bool) override {}
    void setPosition(float x, float y, float z) override;
    void setRotation(float a, float b, float c) override;
    void setRotation(float x, float y, float z, float w) override;
    void setSize(float x, float y, float z) override;
    // 0 spatializer, 1 reverb, 2 occlusion, 3 distance decay, 4 directivity, 5 near field.
    void enableFeature(int feature) override;
    void disableFeature(int feature) override;
    bool getFeatureEnabled(int) override { return false; }
    void setParam(int key, float value) override;
    void setParam(int key, void* block) override;
    void toMeta(tolv::proc::Meta& meta) const override;

private:
    void setFeature(int feature, uint32_t value);

    const int id_;
};

}  // namespace tavonuma
