#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "Engine/property/property_base.h"
#include "Engine/property/triple_buffer.h"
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
    std::ostream& printLatest(std::ostream& os) const override;

    // The audio side's interface for occlusion: wait-free, one caller at a time, like the rest of the audio side.
    // A copy of the record published last, its engine-owned fields the audio side's latest results (its count is
    // how many table entries are in use; its table pointers are null, so nothing reaches the host's tables through
    // it), and for each occluder id of `wanted` the ratio of the first entry of the host's cover-ratio tables that
    // names it, 0 where none does, in `ratios`. The tables are read as they stand, and only as many values as the
    // caller asks for: a host's tables of any length cost the block no memory once `ratios` has room for `wanted`.
    void readOcclusionInput(SourceProp& record, const std::vector<int32_t>& wanted, std::vector<float>& ratios) const;
    // Stores the engine-owned occlusion results of `result` (gains, frequencies, Q values, cover ratio, switch):
    // the audio side's own copy, which the next hand-over uses, and a copy handed to the host's record.
    void writeOcclusionResult(const SourceProp& result);

protected:
    void foldEngineResults(SourceProp& record) const override;

private:
    // The engine-owned fields of the record.
    struct OcclusionResult {
        float gain[2] = {0.0f, 0.0f};
        float freq[2] = {0.0f, 0.0f};
        float q[2] = {0.0f, 0.0f};
        float coverRatio = 0.0f;
        uint32_t enable = 0;
        static OcclusionResult of(const SourceProp& record);
        void copyTo(SourceProp& record) const;
    };

    void setFeature(int feature, uint32_t value);
    // Keys 8 and 9: copies into the host's tables as many entries as are in use.
    template <class T>
    void copyIntoTable(T* SourceProp::*table, const T* values);
    // How many cover-ratio entries may be read or written: the record's count, held to the size that came with
    // the table pointers. Called under the mutex.
    uint32_t coverEntries(const SourceProp& p) const { return std::min(p.coverRatioSize, coverTableSize_); }
    // After a record with other table pointers was published: returns once no block still reads the tables it
    // replaced. Called under the mutex.
    void waitForTableReaders() const;

    const int id_;
    // The count of the record block that brought the current table pointers: the size of the host's tables.
    uint32_t coverTableSize_ = 0;

    // The audio side's latest occlusion results, and their way to the host's record.
    OcclusionResult results_;
    mutable TripleBuffer<OcclusionResult> resultsForHost_;
    // Counts the audio side's reads of the host's tables, up as one begins and up as it ends: odd while one runs.
    mutable std::atomic<uint32_t> tableReads_{0};
};

}  // namespace tavonuma
