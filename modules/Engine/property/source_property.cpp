#include "Engine/property/source_property.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "Engine/meta/source_meta.h"

namespace tavonuma {

// The block's loads from the host's cover-ratio tables must not fall back on a lock.
static_assert(std::atomic_ref<int32_t>::is_always_lock_free && std::atomic_ref<float>::is_always_lock_free);

SourceProperty::SourceProperty(int id) : PropertyBase(recordWithId(&SourceProp::sourceId, id)), id_(id) {}

void SourceProperty::setPosition(float x, float y, float z) { setVector(&SourceProp::srcPos, {x, y, z}); }

void SourceProperty::setRotation(float, float, float) {
    throw std::logic_error("This property has no setRotation method.");
}

void SourceProperty::setRotation(float x, float y, float z, float w) {
    setRotationField(&SourceProp::srcRot, {x, y, z, w}, UNSET_ROTATION);
}

void SourceProperty::setSize(float, float, float) { throw std::logic_error("This property has no setSize method."); }

void SourceProperty::setFeature(int feature, uint32_t value) {
    uint32_t SourceProp::*field = nullptr;
    switch (feature) {
        case 0: field = &SourceProp::spatializerEnable; break;
        case 1: field = &SourceProp::reverbEnable; break;
        case 2: field = &SourceProp::occlusionEnable; break;
        case 3: field = &SourceProp::soundDecayEnable; break;
        case 4: field = &SourceProp::sourceDirectivityEnable; break;
        case 5: field = &SourceProp::nearfieldEnable; break;
        default: return;
    }
    update([&](SourceProp& p) { p.*field = value; });
}

void SourceProperty::enableFeature(int feature) { setFeature(feature, 1); }
void SourceProperty::disableFeature(int feature) { setFeature(feature, 0); }

void SourceProperty::setParam(int key, float value) {
    uint32_t SourceProp::*unsignedField = nullptr;
    float SourceProp::*floatField = nullptr;
    switch (key) {
        case 0: unsignedField = &SourceProp::chNum; break;
        case 1: unsignedField = &SourceProp::occType; break;
        case 2: unsignedField = &SourceProp::decayMode; break;
        case 3: floatField = &SourceProp::gain; break;
        case 4: floatField = &SourceProp::minDistance; break;
        case 5: floatField = &SourceProp::maxDistance; break;
        case 6: floatField = &SourceProp::minDecayVolumeDb; break;
        case 7: unsignedField = &SourceProp::coverRatioSize; break;
        case 10: floatField = &SourceProp::shape; break;
        case 11: floatField = &SourceProp::focus; break;
        case 12: floatField = &SourceProp::nearInten; break;
        default: return;
    }
    if (key == 7) {
        // A count beyond the tables the host handed over would make every later copy run past them.
        const uint32_t converted = saturatingToUnsigned(value);
        update([&](SourceProp& p) { p.coverRatioSize = std::min(converted, coverTableSize_); });
    } else if (unsignedField) {
        const uint32_t converted = saturatingToUnsigned(value);
        update([&](SourceProp& p) { p.*unsignedField = converted; });
    } else if (std::isfinite(value)) {
        update([&](SourceProp& p) { p.*floatField = value; });
    }
}

namespace {

bool hostFieldsFinite(const SourceProp& b) {
    return allFinite({b.gain, b.minDistance, b.maxDistance, b.minDecayVolumeDb, b.shape, b.focus, b.nearInten}) &&
           allFinite(b.srcPos) && allFinite(b.srcRot);
}

}  // namespace

void SourceProperty::setParam(int key, void* block) {
    if (block == nullptr) return;
    switch (key) {
        case -1: {
            const auto& b = *static_cast<const SourceProp*>(block);
            if (!hostFieldsFinite(b)) return;
            // Tables the record no longer points at may be freed by the host once this call returns.
            bool tablesReplaced = false;
            update(
                [&](SourceProp& p) {
                    // Every field of the host's record, then back the creation id and the engine-owned fields
                    // (the occlusion results and the in-room flag), which a record block never changes. The table
                    // pointers always travel with their count, so the record can never hold a count for tables it
                    // does not point at.
                    tablesReplaced = (p.coverRatioId != nullptr && p.coverRatioId != b.coverRatioId) ||
                                     (p.coverRatio != nullptr && p.coverRatio != b.coverRatio);
                    const SourceProp before = p;
                    p = b;
                    p.sourceId = before.sourceId;
                    OcclusionResult::of(before).copyTo(p);
                    p.isSrcInRoom = before.isSrcInRoom;
                    recordRotation(b.srcRot, UNSET_ROTATION, before.srcRot, p.srcRot);
                },
                [&] {
                    coverTableSize_ = b.coverRatioSize;
                    if (tablesReplaced) waitForTableReaders();
                });
            return;
        }
        case 8:
            copyIntoTable(&SourceProp::coverRatioId, static_cast<const int32_t*>(block));
            return;
        case 9:
            copyIntoTable(&SourceProp::coverRatio, static_cast<const float*>(block));
            return;
        default:
            return;
    }
}

template <class T>
void SourceProperty::copyIntoTable(T* SourceProp::*table, const T* values) {
    // The block may be reading the same entries: every store is atomic, and so is every load of the block.
    std::lock_guard<std::mutex> lock(mutex_);
    T* const target = (*host_).*table;
    if (target == nullptr) return;
    const uint32_t n = coverEntries(*host_);
    for (uint32_t i = 0; i < n; ++i) std::atomic_ref<T>(target[i]).store(values[i], std::memory_order_relaxed);
}

void SourceProperty::waitForTableReaders() const {
    // A read of the tables that begins from now on takes the record just published (the mark is stored before the
    // record is taken, and both sides' accesses are sequentially consistent); only one under way may still hold
    // the old pointers. Only the setter waits, never the block.
    const uint32_t reads = tableReads_.load();
    if ((reads & 1u) == 0) return;
    while (tableReads_.load() == reads) std::this_thread::yield();
}

void SourceProperty::toMeta(tolv::proc::Meta& meta) const {
    auto& m = dynamic_cast<SourceMeta&>(meta);
    // The host's fields of the record published last, and the audio side's own occlusion results.
    const SourceProp& p = latest();
    m.setState(SOURCE_IS_VIRTUAL, (static_cast<uint32_t>(p.sourceId) >> VIRTUAL_REVERB_ID_SHIFT) != 0);
    m.setState(SPATIALIZER_ENABLE, p.spatializerEnable != 0);
    m.setState(SOUND_DECAY_ENABLE, p.soundDecayEnable != 0);
    m.setState(SOURCE_ROOM_ENABLE, p.reverbEnable != 0);
    m.setState(OCCLUSION_ENABLE, p.occlusionEnable != 0);
    m.setState(SOURCE_INSIDE_ROOM, p.isSrcInRoom != 0);
    m.setState(NEARFIELD_ENABLE, p.nearfieldEnable != 0);
    m.setState(SOURCE_DIRECTIVITY_ENABLE, p.sourceDirectivityEnable != 0);

    m.setDecayMode(p.decayMode);
    m.setMinVolumeDb(p.minDecayVolumeDb);
    m.setMinDistance(p.minDistance);
    m.setMaxDistance(p.maxDistance);
    m.setOccType(p.occType);
    m.setOccFxGain(results_.gain);
    m.setOccFxFreq(results_.freq);
    m.setOccFxQ(results_.q);
    if (results_.coverRatio >= 0.0f && results_.coverRatio <= 1.0f) m.setOccFxCR(results_.coverRatio);
    m.setAllOccEnable(std::min<uint32_t>(results_.enable, 2));
    m.setSourceGain(p.gain);
    m.setSourcePos(p.srcPos);
    m.setSourceRot(p.srcRot);
    m.setShape(p.shape);
    m.setFocus(p.focus);
    m.setNearIntensity(p.nearInten);
}

std::ostream& SourceProperty::printLatest(std::ostream& os) const {
    SourceProp record = latest();
    results_.copyTo(record);
    return os << record;
}

void SourceProperty::readOcclusionInput(SourceProp& record, const std::vector<int32_t>& wanted,
                                        std::vector<float>& ratios) const {
    // Marked as reading the tables before the record is taken: a setter that replaced the table pointers waits
    // for this read to end before the host may free the old tables.
    const uint32_t mark = tableReads_.load(std::memory_order_relaxed) + 1;
    tableReads_.store(mark);
    const SourceProp& p = latest();
    record = p;
    results_.copyTo(record);
    record.coverRatioId = nullptr;
    record.coverRatio = nullptr;
    record.coverRatioSize = 0;
    ratios.assign(wanted.size(), 0.0f);
    if (p.coverRatioId != nullptr && p.coverRatio != nullptr) {
        // Setters hold the count to the tables' size; keys 8 and 9 may store into the entries meanwhile.
        const uint32_t n = p.coverRatioSize;
        record.coverRatioSize = n;
        for (size_t k = 0; k < wanted.size(); ++k) {
            for (uint32_t i = 0; i < n; ++i) {
                if (std::atomic_ref<int32_t>(p.coverRatioId[i]).load(std::memory_order_relaxed) == wanted[k]) {
                    ratios[k] = std::atomic_ref<float>(p.coverRatio[i]).load(std::memory_order_relaxed);
                    break;
                }
            }
        }
    }
    tableReads_.store(mark + 1);
}

void SourceProperty::writeOcclusionResult(const SourceProp& result) {
    results_ = OcclusionResult::of(result);
    resultsForHost_.back() = results_;
    resultsForHost_.publish();
}

void SourceProperty::foldEngineResults(SourceProp& record) const {
    if (resultsForHost_.fetch()) resultsForHost_.front().copyTo(record);
}

SourceProperty::OcclusionResult SourceProperty::OcclusionResult::of(const SourceProp& record) {
    OcclusionResult r;
    std::copy(std::begin(record.occFxGain_), std::end(record.occFxGain_), r.gain);
    std::copy(std::begin(record.occFxFreq_), std::end(record.occFxFreq_), r.freq);
    std::copy(std::begin(record.occFxQ_), std::end(record.occFxQ_), r.q);
    r.coverRatio = record.occFxCR_;
    r.enable = record.allOccEnable_;
    return r;
}

void SourceProperty::OcclusionResult::copyTo(SourceProp& record) const {
    std::copy(std::begin(gain), std::end(gain), record.occFxGain_);
    std::copy(std::begin(freq), std::end(freq), record.occFxFreq_);
    std::copy(std::begin(q), std::end(q), record.occFxQ_);
    record.occFxCR_ = coverRatio;
    record.allOccEnable_ = enable;
}

}  // namespace tavonuma
