#pragma once
// The handle through which a host sets one object's parameters. The engine owns every property object; the host
// borrows the pointer until the matching destroy call. Setters may be called from any thread.
#include "engine_api/tavonuma_export.h"

namespace tolv::proc {
class Meta;
}

namespace tavonuma {

class TAVONUMA_EXPORT TavonumaProperty {
public:
    virtual ~TavonumaProperty() = default;

    virtual int getId() const = 0;
    virtual bool getEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void setPosition(float x, float y, float z) = 0;
    // Three-angle rotations are not supported by any object; they throw std::logic_error.
    virtual void setRotation(float a, float b, float c) = 0;
    // Quaternion {x, y, z, w}.
    virtual void setRotation(float x, float y, float z, float w) = 0;
    virtual void setSize(float x, float y, float z) = 0;
    virtual void enableFeature(int feature) = 0;
    virtual void disableFeature(int feature) = 0;
    virtual bool getFeatureEnabled(int feature) = 0;
    virtual void setParam(int key, float value) = 0;
    virtual void setParam(int key, void* block) = 0;
    // Copies the record into the object's meta; a meta of another kind throws std::bad_cast.
    virtual void toMeta(tolv::proc::Meta& meta) const = 0;
    virtual void* getProp() const = 0;
};

}  // namespace tavonuma
