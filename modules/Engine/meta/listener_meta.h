#pragma once
// The audio side's per-block copy of the listener's parameters.
#include <array>
#include <cstdint>
#include <string>

#include "Engine/meta/state_meta.h"

namespace tavonuma {

class ListenerMeta : public StateMeta<LISTENER_STATE_NUM> {
public:
    // Restores the values; the watermark text stays.
    void reset() override {
        clearStates();
        pos_ = {0.0f, 0.0f, 0.0f};
        rot_ = {0.0f, 0.0f, 0.0f, 1.0f};
        gain_ = 0.0f;
        hrtfModel_ = 0;
        headsetModel_ = 0;
        occChannel_ = 0;
        isReset_ = false;
    }

    void setListenerPos(const float (&v)[3]) { pos_ = {v[0], v[1], v[2]}; }
    const std::array<float, 3>& getListenerPos() const { return pos_; }
    void setListenerRot(const float (&v)[4]) { rot_ = {v[0], v[1], v[2], v[3]}; }
    const std::array<float, 4>& getListenerRotation() const { return rot_; }
    void setListenerGain(float v) { gain_ = v; }
    float getListenerGain() const { return gain_; }
    void setHrtfModel(uint32_t v) { hrtfModel_ = v; }
    uint32_t getHrtfModel() const { return hrtfModel_; }
    void setHeadsetModel(uint32_t v) { headsetModel_ = v; }
    uint32_t getHeadsetModel() const { return headsetModel_; }
    void setOcclusionChannel(uint32_t v) { occChannel_ = v; }
    uint32_t getOcclusionChannel() const { return occChannel_; }
    void setWatermarkString(const std::string& text) { wmString_ = text; }
    std::string getWatermarkString() const { return wmString_; }
    // The same text without a copy, for the audio path.
    const std::string& watermarkText() const { return wmString_; }
    void setReset(bool v) { isReset_ = v; }
    bool getReset() const { return isReset_; }

private:
    std::array<float, 3> pos_ = {0.0f, 0.0f, 0.0f};
    std::array<float, 4> rot_ = {0.0f, 0.0f, 0.0f, 1.0f};
    float gain_ = 0.0f;
    uint32_t hrtfModel_ = 0;
    uint32_t headsetModel_ = 0;
    uint32_t occChannel_ = 0;
    std::string wmString_;
    bool isReset_ = false;
};

}  // namespace tavonuma
