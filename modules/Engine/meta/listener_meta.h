#pragma once
// The audio side's per-block copy of the listener's parameters.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    // The watermark text is kept in storage of a fixed size, so that taking over a new text, however long, never
    // allocates on the audio side: its first WATERMARK_TEXT_CAPACITY characters (far more than any rate's longest
    // text), its whole length, and whether all of it is ASCII letters and digits.
    static constexpr size_t WATERMARK_TEXT_CAPACITY = 64;
    void setWatermarkString(const std::string& text) {
        wmLength_ = text.size();
        std::copy_n(text.data(), std::min(text.size(), WATERMARK_TEXT_CAPACITY), wmText_.data());
        wmAlphanumeric_ = std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
    }
    // The text as kept: cut after WATERMARK_TEXT_CAPACITY characters.
    std::string getWatermarkString() const { return std::string(watermarkText()); }
    // The same without a copy, for the audio path.
    std::string_view watermarkText() const { return {wmText_.data(), std::min(wmLength_, WATERMARK_TEXT_CAPACITY)}; }
    // The whole text's length, also beyond the characters kept.
    size_t watermarkTextLength() const { return wmLength_; }
    // Whether the whole text is made of ASCII letters and digits only (true for an empty one).
    bool watermarkTextAlphanumeric() const { return wmAlphanumeric_; }
    void setReset(bool v) { isReset_ = v; }
    bool getReset() const { return isReset_; }

private:
    std::array<float, 3> pos_ = {0.0f, 0.0f, 0.0f};
    std::array<float, 4> rot_ = {0.0f, 0.0f, 0.0f, 1.0f};
    float gain_ = 0.0f;
    uint32_t hrtfModel_ = 0;
    uint32_t headsetModel_ = 0;
    uint32_t occChannel_ = 0;
    std::array<char, WATERMARK_TEXT_CAPACITY> wmText_{};
    size_t wmLength_ = 0;
    bool wmAlphanumeric_ = true;
    bool isReset_ = false;
};

}  // namespace tavonuma
