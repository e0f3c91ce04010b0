#include "Engine/occ_processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Engine/property/listener_property.h"
#include "Engine/property/occluder_property.h"
#include "Engine/property/source_property.h"
#include "basic/written_reserve.h"
#include "utility/geo/box_type_ratio.h"
#include "utility/geo/cylinder_type_ratio.h"
#include "utility/geo/prepared_ray_ratio.h"
#include "utility/geo/ray_type_ratio.h"
#include "utility/geo/sphere_type_ratio.h"
#include "utility/mt/mt_base.h"

namespace tavonuma {
namespace {

using tolv::util::geo::Quaternion;
using tolv::util::geo::Vector3;

// Shelf gains of a user-defined material are held above this floor: anything lower is silence already, and the
// derived gains stay finite however large the host's value.
constexpr float kUserRhfFloorDb = -200.0f;

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A position the host has set: not the record's initial value, and finite.
bool positionSet(const float (&p)[3]) {
    const bool initial = p[0] == UNSET_POSE_VALUE && p[1] == UNSET_POSE_VALUE && p[2] == UNSET_POSE_VALUE;
    return !initial && allFinite(p);
}

// The density as a share from 0 (thinnest, density 1 and below) to 1 (densest, 2 and above); NaN counts as thinnest.
float densityShare(float density) {
    if (!(density > 1.0f)) return 0.0f;
    return std::min(density, 2.0f) - 1.0f;
}

bool resultFinite(const SourceProp& s) {
    return allFinite(s.occFxGain_) && allFinite(s.occFxFreq_) && allFinite(s.occFxQ_) && std::isfinite(s.occFxCR_);
}

}  // namespace

namespace {

void writeParams(SourceProp& src, const OccProcessor::OccParam& e) {
    src.allOccEnable_ = e.occEnable_;
    src.occFxCR_ = e.coverRatio_;
    src.occFxGain_[0] = e.hsf_[0];
    src.occFxGain_[1] = e.lpf_[2];
    src.occFxFreq_[0] = e.hsf_[1];
    src.occFxFreq_[1] = e.lpf_[0];
    src.occFxQ_[0] = e.hsf_[2];
    src.occFxQ_[1] = e.lpf_[1];
}

}  // namespace

void OccProcessor::process(void* data) {
    if (data == nullptr) return;
    // The audio path never throws: should storing a new pair fail for want of memory, the sources not yet
    // processed keep their previous results.
    try {
        Properties* sources = decodeSourceProperties(data);
        Properties* occluders = decodeOccluderProperties(data);
        Properties* listeners = decodeListenerProperties(data);
        if (sources == nullptr || occluders == nullptr || listeners == nullptr) return;

        const auto lit = listeners->find(0);
        const auto* listener =
            lit == listeners->end() ? nullptr : dynamic_cast<const ListenerProperty*>(lit->second.get());
        if (listener == nullptr) return;
        const float(&lp)[3] = listener->latest().pos;
        const Vector3 lisPos{lp[0], lp[1], lp[2]};
        const bool listenerUsable = isFinite(lisPos);

        collectOccluders(*occluders);
        tableOccluders_.clear();
        for (const auto& [occId, occ] : counted_) {
            if (occ.type > 2) tableOccluders_.push_back(occId);
        }

        SourceProp src;
        for (const auto& [srcId, property] : *sources) {
            auto* source = dynamic_cast<SourceProperty*>(property.get());
            if (source == nullptr) continue;
            source->readOcclusionInput(src, tableOccluders_, tableRatios_);
            if (src.occlusionEnable == 0) continue;
            const bool poseUsable = listenerUsable && positionSet(src.srcPos);
            if (src.occType == 0) {
                frDependentEfficientProcess(src, lisPos, poseUsable, srcId);
            } else {
                frFreeEfficientProcess(src, lisPos, poseUsable, srcId);
            }
            source->writeOcclusionResult(src);
        }
    } catch (...) {
    }
}

void OccProcessor::collectOccluders(const Properties& occluders) {
    counted_.clear();
    for (const auto& [occId, property] : occluders) {
        const auto* occluder = dynamic_cast<const OccluderProperty*>(property.get());
        if (occluder == nullptr) continue;
        const OccluderProp& occ = occluder->latest();
        // A material above USER_DEFINE has no table row: it takes no part, like NONE_MATERIAL.
        if (occ.enable != 1 || occ.material == NONE_MATERIAL || occ.material > USER_DEFINE) continue;
        if (!allFinite(occ.pos) || !allFinite(occ.rot)) continue;
        counted_.emplace_back(occId, occ);
    }
    boxReady_.assign(counted_.size(), 0);
    if (boxes_.size() < counted_.size()) boxes_.resize(counted_.size());
}

const tolv::util::geo::BoxShape* OccProcessor::preparedBox(size_t k) {
    const OccluderProp& occ = counted_[k].second;
    if (occ.type != 1 || occ.strategy > 2) return nullptr;
    if (boxReady_[k] == 0) {
        boxes_[k] = tolv::util::geo::BoxShape(Vector3{occ.pos[0], occ.pos[1], occ.pos[2]},
                                              Quaternion{occ.rot[0], occ.rot[1], occ.rot[2], occ.rot[3]},
                                              Vector3{occ.size[0], occ.size[1], occ.size[2]});
        boxReady_[k] = 1;
    }
    return &boxes_[k];
}

float OccProcessor::storedRatio(int srcId, int occId) const {
    const auto s = srcOccRatio_.find(srcId);
    if (s == srcOccRatio_.end()) return -1.0f;
    const auto o = s->second.records.find(occId);
    return o == s->second.records.end() ? -1.0f : o->second.ratio;
}

// Bit for bit: a NaN equals the same NaN (the calculators give the same result for it), and -0 differs from +0
// (which only costs a measurement).
bool OccProcessor::CoverageInput::operator==(const CoverageInput& other) const {
    static_assert(sizeof(OccluderProp) % 4 == 0 && alignof(OccluderProp) == 4, "the record is 4-byte fields");
    static_assert(sizeof(CoverageInput) == 24 + sizeof(OccluderProp), "no padding to compare");
    return std::memcmp(this, &other, sizeof(CoverageInput)) == 0;
}

void OccProcessor::forgetSource(int srcId) { srcOccRatio_.erase(srcId); }

void OccProcessor::forgetOccluder(int occId) {
    // A source's entry stays, emptied or not, until the source goes: its next block finds it made.
    for (auto& [srcId, pairs] : srcOccRatio_) pairs.records.erase(occId);
}

float OccProcessor::measureCoverage(const Vector3& srcPos, const Vector3& lisPos, const OccluderProp& occ,
                                    const tolv::util::geo::BoxShape* box) const {
    using namespace tolv::util::geo;
    const Vector3 occPos{occ.pos[0], occ.pos[1], occ.pos[2]};
    const Quaternion occRot{occ.rot[0], occ.rot[1], occ.rot[2], occ.rot[3]};
    const Vector3 occSize{occ.size[0], occ.size[1], occ.size[2]};
    // The calculators live on the stack for the one measurement: nothing is allocated per block.
    switch (occ.type) {
        case 0:
            return SphereTypeRatio(SphereTransformData{srcPos, lisPos, occPos, occ.radius, occ.angle}).getCoverage();
        case 1: {
            if (box != nullptr && occ.strategy <= 2)
                return PreparedRayRatio(static_cast<BoxType>(occ.strategy), *box, srcPos, lisPos, occ.angle)
                    .getCoverage();
            const BoxTransformData d{srcPos, lisPos, occPos, occRot, occSize, occ.angle};
            switch (occ.strategy) {
                case 0: return RayTypeRatio<VERY_SIMPLE>(d).getCoverage();
                case 1: return RayTypeRatio<SIMPLE>(d).getCoverage();
                case 2: return RayTypeRatio<NORMAL>(d).getCoverage();
                case 3: return BoxTypeRatio(d).getCoverage();
                default: return 0.0f;
            }
        }
        case 2:
            // The record holds the cylinder's full length; the calculator takes the distance from the centre to
            // each end face.
            return CylinderTypeRatio(CylinderTransformData{srcPos, lisPos, occPos, occRot, occSize, occ.radius,
                                                           occ.height * 0.5f, occ.angle})
                .getCoverage();
        default:
            return 0.0f;
    }
}

void OccProcessor::prepareSource(int srcId, size_t occluders) {
    SourcePairs& pairs = srcOccRatio_[srcId];
    pairs.records.reserve(occluders);
    tolv::basic::reserveWritten(pairs.slots, occluders);
}

void OccProcessor::prepareOccluders(size_t occluders) {
    for (auto& [id, pairs] : srcOccRatio_) {
        pairs.records.reserve(occluders);
        tolv::basic::reserveWritten(pairs.slots, occluders);
    }
    tolv::basic::reserveWritten(counted_, occluders);
    tolv::basic::reserveWritten(tableOccluders_, occluders);
    tolv::basic::reserveWritten(tableRatios_, occluders);
    tolv::basic::reserveWritten(boxReady_, occluders);
    if (boxes_.size() < occluders) boxes_.resize(occluders);
    tolv::basic::reserveWritten(occParams_, occluders);
}

OccProcessor::PairRecord& OccProcessor::pairRecord(SourcePairs& pairs, size_t k, int occId) {
    if (pairs.slots.size() < counted_.size()) pairs.slots.resize(counted_.size(), 0);
    uint32_t& slot = pairs.slots[k];
    if (slot < pairs.records.size()) {
        const auto at = pairs.records.begin() + slot;
        if (at->first == occId) return at->second;
    }
    const auto at = pairs.records.try_emplace(occId).first;
    slot = static_cast<uint32_t>(at - pairs.records.begin());
    return at->second;
}

float OccProcessor::getCR(const SourceProp& src, const Vector3& lisPos, size_t k, SourcePairs& pairs) {
    const auto& [occId, occ] = counted_[k];
    PairRecord& pair = pairRecord(pairs, k, occId);
    if (occ.type > 2) {
        // A shape the engine has no geometry for: the source's own table, first entry for this occluder. The
        // table is not part of the measured input, so the ratio counts as not measured.
        const auto it = std::find(tableOccluders_.begin(), tableOccluders_.end(), occId);
        const float raw =
            it == tableOccluders_.end() ? 0.0f : tableRatios_[static_cast<size_t>(it - tableOccluders_.begin())];
        pair.ratio = finishRatio(raw, pair.ratio);
        pair.measured = false;
        return pair.ratio;
    }
    CoverageInput input;
    std::memcpy(input.srcPos, src.srcPos, sizeof input.srcPos);
    input.lisPos[0] = lisPos.x;
    input.lisPos[1] = lisPos.y;
    input.lisPos[2] = lisPos.z;
    input.occ = occ;
    // The same input gives the same raw result, and so the ratio stored from it (an undecided result kept the
    // ratio that was stored before, which is this one).
    if (pair.measured && pair.input == input) return pair.ratio;
    const float raw =
        measureCoverage(Vector3{src.srcPos[0], src.srcPos[1], src.srcPos[2]}, lisPos, occ, preparedBox(k));
    pair.ratio = finishRatio(raw, pair.ratio);
    pair.measured = true;
    pair.input = input;
    return pair.ratio;
}

// The ratio from a raw result, always within 0..1: a non-finite result counts as 0, an undecided (negative) one
// keeps the pair's previous ratio. Every block's ratio is stored, zeros too, so that an undecided result keeps the
// latest one.
float OccProcessor::finishRatio(float raw, float previous) {
    if (!std::isfinite(raw)) return 0.0f;
    if (raw < 0.0f) return previous;
    return std::min(raw, 1.0f);
}

OccProcessor::OccParam OccProcessor::updateOccParam(const OccluderProp& occ) const {
    OccParam p;
    if (occ.material == NONE_MATERIAL || occ.material > USER_DEFINE) return p;
    const float ratioP = densityShare(occ.density);

    float rhf;
    float lfratio;
    if (occ.material == USER_DEFINE) {
        rhf = std::isfinite(occ.rhf) ? std::clamp(occ.rhf, kUserRhfFloorDb, 0.0f) : 0.0f;
        // A share of the shelf's attenuation above 1 would turn the shelf into a boost.
        lfratio = occ.lfratio > 0.0f ? std::min(occ.lfratio, 1.0f) : 0.0f;
    } else {
        const auto& row = tolv::util::mt::PARAMS[occ.material];
        rhf = row[tolv::util::mt::GAIN_DB];
        p.hsf_[1] = row[tolv::util::mt::FREQ_HZ];
        lfratio = row[tolv::util::mt::Q];
    }

    const float rhfHigh = std::min(rhf + 7.5f, 0.0f);
    const float rhfLow = rhf - 7.5f;
    const float lfHigh = std::min(lfratio + 0.05f, 1.0f);
    const float lfLow = std::max(lfratio - 0.05f, 0.0f);
    const float rhfP = rhfLow + (1.0f - ratioP) * (rhfHigh - rhfLow);
    const float lfratioP = lfLow + (1.0f - ratioP) * (lfHigh - lfLow);
    const float lfGain = lfratioP * rhfP;

    p.hsf_[0] = 2.0f * (rhfP - lfGain);
    p.hsf_[2] = 0.7f;
    p.lpf_[2] = std::pow(10.0f, lfGain / 20.0f);
    return p;
}

OccProcessor::OccParam OccProcessor::updateOccEfficientParams() const {
    OccParam e;
    bool first = true;
    float minFreq = 1000.0f;
    float maxFreq = 0.0f;
    float q = 0.7f;
    float lpfGain = 1.0f;
    float keep = 1.0f;
    for (const OccParam& p : occParams_) {
        if (p.occEnable_ == 1) e.occEnable_ = 1;
        e.coverRatio_ = p.coverRatio_;
        if (!(p.coverRatio_ > 0.0f)) continue;
        const float cr = p.coverRatio_;
        if (first) {
            e.hsf_[1] = minFreq = maxFreq = p.hsf_[1];
            e.hsf_[2] = q = p.hsf_[2];
            e.lpf_[0] = p.lpf_[0];
            e.lpf_[1] = p.lpf_[1];
            lpfGain = (1.0f - cr) + cr * p.lpf_[2];
            keep = 1.0f - cr;
            first = false;
        } else {
            minFreq = std::min(minFreq, p.hsf_[1]);
            e.hsf_[1] = minFreq;
            maxFreq = std::max(maxFreq, p.hsf_[1]);
            lpfGain *= (1.0f - cr) + cr * p.lpf_[2];
            keep *= 1.0f - cr;
        }
        e.lpf_[2] = lpfGain;
    }

    float maxBw = static_cast<float>(sampleRate_) * 0.5f;
    if (q > 0.0f) maxBw = std::min(maxBw, (1.0f / q + 1.0f) * maxFreq);

    // Shelf gains weighted by cover ratio and by how much of the band above each corner they shape; when that
    // band is empty (the lowest corner at or above the bandwidth), the cover-weighted sum.
    float weighted = 0.0f;
    float plain = 0.0f;
    for (const OccParam& p : occParams_) {
        if (!(p.coverRatio_ > 0.0f)) continue;
        weighted += (p.coverRatio_ * p.hsf_[0]) * (maxBw - p.hsf_[1]);
        plain += p.coverRatio_ * p.hsf_[0];
    }
    const float denominator = maxBw - minFreq;
    e.hsf_[0] = denominator > 0.0f ? weighted / denominator : plain;

    const float h = 1.0f - keep;
    if (h > 0.0f) {
        e.coverRatio_ = h;
        // The cover-path gain that, mixed as (1 - h) x direct + h x cover, gives the combined gain lpfGain; held to
        // 0..1 against rounding when h is tiny.
        e.lpf_[2] = std::clamp((h + lpfGain - 1.0f) / h, 0.0f, 1.0f);
    }
    return e;
}

float OccProcessor::updateOccFreeGain(float ratio, float drywet, float freqFreeGain) {
    const float r = densityShare(ratio);
    const float intensityDb = (1.0f - r) * 2.0f * FREQ_FREE_DB_RANGE - FREQ_FREE_DB_RANGE;
    return (1.0f - drywet) + std::pow(10.0f, intensityDb / 20.0f) * freqFreeGain * drywet;
}

void OccProcessor::frDependentEfficientProcess(SourceProp& src, const Vector3& lisPos, bool poseUsable, int srcId) {
    occParams_.clear();
    if (poseUsable && !counted_.empty()) {
        SourcePairs& pairs = srcOccRatio_[srcId];
        for (size_t k = 0; k < counted_.size(); ++k) {
            const float cr = getCR(src, lisPos, k, pairs);
            if (cr <= 0.0f) continue;
            const OccluderProp& occ = counted_[k].second;
            OccParam p = updateOccParam(occ);
            p.occEnable_ = 1;
            p.coverRatio_ = cr;
            occParams_.push_back(p);
        }
    }
    const OccParam combined = occParams_.empty() ? OccParam{} : updateOccEfficientParams();
    writeParams(src, combined);
    if (!resultFinite(src)) writeParams(src, OccParam{});
}

void OccProcessor::frFreeEfficientProcess(SourceProp& src, const Vector3& lisPos, bool poseUsable, int srcId) {
    float total = 1.0f;
    uint32_t occEnable = 0;
    float lastCr = src.occFxCR_;
    if (poseUsable && !counted_.empty()) {
        SourcePairs& pairs = srcOccRatio_[srcId];
        for (size_t k = 0; k < counted_.size(); ++k) {
            const float cr = getCR(src, lisPos, k, pairs);
            const OccluderProp& occ = counted_[k].second;
            const float gain = occ.material == USER_DEFINE ? 1.0f : tolv::util::mt::GAINS[occ.material];
            total *= updateOccFreeGain(occ.density, cr, gain);
            lastCr = cr;
            occEnable = 1;
        }
    }
    if (!std::isfinite(total)) {
        total = 1.0f;
        occEnable = 0;
    }
    src.occFxGain_[0] = total;
    src.occFxGain_[1] = 0.0f;
    src.occFxCR_ = lastCr;
    src.allOccEnable_ = occEnable;
}

}  // namespace tavonuma
