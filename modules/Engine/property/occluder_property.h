/*
 * The occluder's property object: it holds the occluder's record, and its setters and block form
 * publish changes to it. Its id is fixed at construction, it is always enabled, and features are
 * ignored.
 */
#pragma once
#include "Engine/property/property_base.h"
#include "engine_api/general/tavonuma_props.h"

namespace tavonuma {

class OccluderProperty : public PropertyBase<OccluderProp> {
public:
    explicit OccluderProperty(int id);

    int getId() const override { return id_; }
    bool getEnabled() const override { return true; }
    void setEnabled(bool) override {}
    void setPosition(float x, float y, float z) override;
    void setRotation(float a, float b, float c) override;
    void setRotation(float x, float y, float z, float w) override;
    void setSize(float x, float y, float z) override;
    void enableFeature(int) override {}
    void disableFeature(int) override {}
    bool getFeatureEnabled(int) override { return false; }
    void setParam(int key, float value) override;
    void setParam(int key, void* block) override;
    void toMeta(tolv::proc::Meta& meta) const override;

private:
    // Set once in the constructor; getId returns it and the block setter writes it into each
    // record.
    const int id_;
};

}  // namespace tavonuma
