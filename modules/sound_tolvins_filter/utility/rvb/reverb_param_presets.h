#pragma once
// The room presets of the classic reverb.
#include <cstdint>
#include <map>

namespace tolv::util::rvb {

enum ReverbPreset : int32_t {
    GENERIC = 0,
    BATHROOM = 1,
    LIVING_ROOM = 2,
    CHURCH = 3,
    AUDITORIUM = 4,
    // Tuned by the caller's feedback gain; it has no row of its own.
    USER_DEFINE = 5,
};

// One preset's tuning. The reverb reads damp1 (damping of every comb), lpfeedback (feedback of every comb),
// apGain (feedback of every allpass) and LateGain (output level); the rest describes the room and is carried
// for other users.
struct ReverbParamItem {
    float RT60;
    float damp1;
    float lpfeedback;
    float apGain;
    float lpcfShift;
    float apfShift;
    float DryGain;
    float EarlyGain;
    float LateGain;
};

// Built when the library is loaded; read-only afterwards.
extern const std::map<ReverbPreset, ReverbParamItem> presets;

}  // namespace tolv::util::rvb
