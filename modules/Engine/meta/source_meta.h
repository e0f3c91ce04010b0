/*
 * Holds one source's pose, gain, rate, distance decay settings, ambisonic order, derived occlusion
 * results, directivity, shape and near-field values for a block, plus eight state bits from
 * StateMeta. Its setters and getters are plain copies. Reset brings the signal values back but
 * leaves some fields alone, and several of its values differ from the initializers below, so a
 * reset meta and a newly built one can differ.
 */
#pragma once
// The audio side's per-block copy of one source's parameters. The host's cover-ratio tables are not part of it: the
// occlusion processor reads them from the source's record before the hand-over, and the meta carries only what it
// derived from them (the occlusion switch, cover ratio and filter settings).
#include <array>
#include <cstdint>

#include "Engine/meta/state_meta.h"

namespace tavonuma {

class SourceMeta : public StateMeta<SOURCE_STATE_NUM> {
public:
    // This is the start value of sampleRate_; reset leaves the rate untouched, so only a newly
    // built meta takes it from here.
    static constexpr uint32_t DEFAULTSAMPLE_RATE = 48000;

    // Restores the signal values; the sampling rate, ambisonic order and occlusion switch stay.
    void reset() override {
        // Clears the current and last bits alike, so after a reset no bit reads as changed until
        // the next hand-over sets it.
        clearStates();
        pos_ = {0.0f, 0.0f, 0.0f};
        // The rotation goes back to all zeros, the same as its initializer, unlike the {0, 0, 0,
        // 1} start of the other metas.
        rot_ = {0.0f, 0.0f, 0.0f, 0.0f};
        // Reset gives 0 here, whereas a new meta starts at -96.
        gain_ = 0.0f;
        decayMode_ = 4;
        distance_ = 0.0f;
        minVolumeDb_ = 0.0f;
        minDistance_ = 0.0f;
        maxDistance_ = 0.0f;
        occType_ = 0;
        // This is also 0 after a reset, but 1 in a new meta.
        occFxCR_ = 0.0f;
        occFxGain_ = {0.0f, 0.0f};
        occFxFreq_ = {0.0f, 0.0f};
        // Q resets to 1 in both bands, while a new meta starts with 0 in each.
        occFxQ_ = {1.0f, 1.0f};
        directivity_ = 1.0f;
        srcDirGain_ = 0.0f;
        srcDirFreq_ = 0.0f;
        srcDirQ_ = 0.0f;
        shape_ = 0.0f;
        focus_ = 1.0f;
        nearIntensity_ = 1.0f;
    }

    // Position and rotation are copied element by element from fixed-size arrays, so lengths other
    // than 3 and 4 do not compile.
    void setSourcePos(const float (&pos)[3]) { pos_ = {pos[0], pos[1], pos[2]}; }
    const std::array<float, 3>& getSourcePos() const { return pos_; }
    void setSourceRot(const float (&rot)[4]) { rot_ = {rot[0], rot[1], rot[2], rot[3]}; }
    const std::array<float, 4>& getSourceRot() const { return rot_; }
    void setSourceGain(float gain) { gain_ = gain; }
    float getSourceGain() const { return gain_; }
    void setSampleRate(uint32_t rate) { sampleRate_ = rate; }
    uint32_t getSampleRate() const { return sampleRate_; }
    void setDecayMode(uint32_t mode) { decayMode_ = mode; }
    uint32_t getDecayMode() const { return decayMode_; }
    void setDistance(float distance) { distance_ = distance; }
    float getDistance() const { return distance_; }
    void setMinVolumeDb(float db) { minVolumeDb_ = db; }
    float getMinVolumeDb() const { return minVolumeDb_; }
    void setMinDistance(float d) { minDistance_ = d; }
    float getMinDistance() const { return minDistance_; }
    void setMaxDistance(float d) { maxDistance_ = d; }
    float getMaxDistance() const { return maxDistance_; }
    // The ambisonic order defaults to 3 and, like the sample rate and allOccEnable_, survives a
    // reset.
    void setAmbiOrder(uint32_t order) { ambiOrder_ = order; }
    uint32_t getAmbiOrder() const { return ambiOrder_; }
    void setOccType(uint32_t type) { occType_ = type; }
    uint32_t getOccType() const { return occType_; }
    void setOccFxCR(float ratio) { occFxCR_ = ratio; }
    float getOccFxCR() const { return occFxCR_; }
    // Each occlusion pair takes exactly two values; the getters drop the Fx from their names.
    void setOccFxGain(const float (&v)[2]) { occFxGain_ = {v[0], v[1]}; }
    const std::array<float, 2>& getOccGain() const { return occFxGain_; }
    void setOccFxFreq(const float (&v)[2]) { occFxFreq_ = {v[0], v[1]}; }
    const std::array<float, 2>& getOccFreq() const { return occFxFreq_; }
    void setOccFxQ(const float (&v)[2]) { occFxQ_ = {v[0], v[1]}; }
    const std::array<float, 2>& getOccQ() const { return occFxQ_; }
    void setAllOccEnable(uint32_t v) { allOccEnable_ = v; }
    uint32_t getAllOccEnable() const { return allOccEnable_; }
    void setDirectivity(float v) { directivity_ = v; }
    float getDirectivity() const { return directivity_; }
    void setSrcDirGain(float v) { srcDirGain_ = v; }
    float getSrcDirGain() const { return srcDirGain_; }
    void setSrcDirFreq(float v) { srcDirFreq_ = v; }
    float getSrcDirFreq() const { return srcDirFreq_; }
    void setSrcDirQ(float v) { srcDirQ_ = v; }
    float getSrcDirQ() const { return srcDirQ_; }
    void setShape(float v) { shape_ = v; }
    float getShape() const { return shape_; }
    void setFocus(float v) { focus_ = v; }
    float getFocus() const { return focus_; }
    void setNearIntensity(float v) { nearIntensity_ = v; }
    float getNearIntensity() const { return nearIntensity_; }

private:
    std::array<float, 3> pos_ = {0.0f, 0.0f, 0.0f};
    std::array<float, 4> rot_ = {0.0f, 0.0f, 0.0f, 0.0f};
    float gain_ = -96.0f;
    uint32_t sampleRate_ = DEFAULTSAMPLE_RATE;
    uint32_t decayMode_ = 4;
    float distance_ = 0.0f;
    float minVolumeDb_ = 0.0f;
    float minDistance_ = 0.0f;
    float maxDistance_ = 0.0f;
    uint32_t ambiOrder_ = 3;
    uint32_t occType_ = 0;
    float occFxCR_ = 1.0f;
    std::array<float, 2> occFxGain_ = {0.0f, 0.0f};
    std::array<float, 2> occFxFreq_ = {0.0f, 0.0f};
    std::array<float, 2> occFxQ_ = {0.0f, 0.0f};
    uint32_t allOccEnable_ = 0;
    float directivity_ = 1.0f;
    float srcDirGain_ = 0.0f;
    float srcDirFreq_ = 0.0f;
    float srcDirQ_ = 0.0f;
    float shape_ = 0.0f;
    float focus_ = 1.0f;
    float nearIntensity_ = 1.0f;
};

}  // namespace tavonuma
