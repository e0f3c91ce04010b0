#include "Engine/property/source_property.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

#include "Engine/meta/source_meta.h"

namespace tavonuma {

SourceProperty::SourceProperty(int id) : id_(id) { prop_->sourceId = id; }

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
           allFinite(b.srcPos);
}

}  // namespace

void SourceProperty::setParam(int key, void* block) {
    if (block == nullptr) return;
    switch (key) {
        case -1: {
            const auto& b = *static_cast<const SourceProp*>(block);
            if (!hostFieldsFinite(b)) return;
            float rotation[4];
            normaliseRotation(b.srcRot, UNSET_ROTATION, rotation);
            update([&](SourceProp& p) {
                // The host's fields in record order; the id stays the creation id and the engine-owned occlusion
                // results are never taken. The table pointers always travel with their count, so the record can
                // never hold a count for tables it does not point at.
                p.spatializerEnable = b.spatializerEnable;
                p.reverbEnable = b.reverbEnable;
                p.occlusionEnable = b.occlusionEnable;
                p.soundDecayEnable = b.soundDecayEnable;
                p.sourceDirectivityEnable = b.sourceDirectivityEnable;
                p.nearfieldEnable = b.nearfieldEnable;
                p.chNum = b.chNum;
                p.occType = b.occType;
                p.decayMode = b.decayMode;
                p.gain = b.gain;
                p.minDistance = b.minDistance;
                p.maxDistance = b.maxDistance;
                p.minDecayVolumeDb = b.minDecayVolumeDb;
                std::copy(std::begin(b.srcPos), std::end(b.srcPos), p.srcPos);
                std::copy(std::begin(rotation), std::end(rotation), p.srcRot);
                p.shape = b.shape;
                p.focus = b.focus;
                p.nearInten = b.nearInten;
                p.coverRatioSize = b.coverRatioSize;
                p.coverRatioId = b.coverRatioId;
                p.coverRatio = b.coverRatio;
                coverTableSize_ = b.coverRatioSize;
            });
            return;
        }
        case 8:
            update([&](SourceProp& p) {
                if (p.coverRatioId == nullptr) return;
                const auto* ids = static_cast<const int32_t*>(block);
                std::copy(ids, ids + coverEntries(p), p.coverRatioId);
            });
            return;
        case 9:
            update([&](SourceProp& p) {
                if (p.coverRatio == nullptr) return;
                const auto* ratios = static_cast<const float*>(block);
                std::copy(ratios, ratios + coverEntries(p), p.coverRatio);
            });
            return;
        default:
            return;
    }
}

void SourceProperty::toMeta(tolv::proc::Meta& meta) const {
    auto& m = dynamic_cast<SourceMeta&>(meta);
    // Called in the block: never waits for a setter. While one writes, the meta keeps the last block's values and
    // the write is heard in the next block that finds none under way.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const SourceProp& p = *prop_;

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
    m.setOccFxGain(p.occFxGain_);
    m.setOccFxFreq(p.occFxFreq_);
    m.setOccFxQ(p.occFxQ_);
    if (p.occFxCR_ >= 0.0f && p.occFxCR_ <= 1.0f) m.setOccFxCR(p.occFxCR_);
    m.setAllOccEnable(std::min<uint32_t>(p.allOccEnable_, 2));
    m.setSourceGain(p.gain);
    m.setSourcePos(p.srcPos);
    m.setSourceRot(p.srcRot);
    m.setShape(p.shape);
    m.setFocus(p.focus);
    m.setNearIntensity(p.nearInten);
}

bool SourceProperty::readOcclusionInput(SourceProp& record, const std::vector<int32_t>& wanted,
                                        std::vector<float>& ratios) const {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    const SourceProp& p = *prop_;
    record = p;
    record.coverRatioId = nullptr;
    record.coverRatio = nullptr;
    record.coverRatioSize = 0;
    ratios.assign(wanted.size(), 0.0f);
    if (p.coverRatioId == nullptr || p.coverRatio == nullptr) return true;
    const uint32_t n = coverEntries(p);
    record.coverRatioSize = n;
    const int32_t* ids = p.coverRatioId;
    for (size_t k = 0; k < wanted.size(); ++k) {
        const int32_t* at = std::find(ids, ids + n, wanted[k]);
        if (at != ids + n) ratios[k] = p.coverRatio[at - ids];
    }
    return true;
}

bool SourceProperty::writeOcclusionResult(const SourceProp& result) {
    return tryUpdate([&](SourceProp& p) {
        std::copy(std::begin(result.occFxGain_), std::end(result.occFxGain_), p.occFxGain_);
        std::copy(std::begin(result.occFxFreq_), std::end(result.occFxFreq_), p.occFxFreq_);
        std::copy(std::begin(result.occFxQ_), std::end(result.occFxQ_), p.occFxQ_);
        p.occFxCR_ = result.occFxCR_;
        p.allOccEnable_ = result.allOccEnable_;
    });
}

}  // namespace tavonuma
