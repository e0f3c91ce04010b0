#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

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

    // The audio side's locked interface for occlusion, each call under the lock and never waiting for it: when a
    // setter holds the lock, the call returns false at once and touches nothing.
    // A copy of the record (its count is how many table entries are in use; its table pointers are null, so
    // nothing reads the host's tables unlocked), and for each occluder id of `wanted` the ratio of the first
    // entry of the host's cover-ratio tables that names it, 0 where none does, in `ratios`. Only as many values
    // as the caller asks for: a host's tables of any length cost the block no memory once `ratios` has room for
    // `wanted`.
    bool readOcclusionInput(SourceProp& record, const std::vector<int32_t>& wanted, std::vector<float>& ratios) const;
    // Stores the engine-owned occlusion results of `result` (gains, frequencies, Q values, cover ratio, switch).
    bool writeOcclusionResult(const SourceProp& result);

private:
    void setFeature(int feature, uint32_t value);
    // How many cover-ratio entries may be read or written: the record's count, held to the size that came with
    // the table pointers. Called under the lock.
    uint32_t coverEntries(const SourceProp& p) const { return std::min(p.coverRatioSize, coverTableSize_); }

    const int id_;
    // The count of the record block that brought the current table pointers: the size of the host's tables.
    uint32_t coverTableSize_ = 0;
};

}  // namespace tavonuma
