/*
 * Fills the preset table; USER_DEFINE has no row, so at() on it throws and find() returns end().
 */
#include "utility/rvb/reverb_param_presets.h"

namespace tolv::util::rvb {

// All rows share RT60, apGain, the zero shifts and the dry gain; only damp1, lpfeedback, EarlyGain
// and LateGain vary.
const std::map<ReverbPreset, ReverbParamItem> presets{
    //             RT60  damp1  lpfeedback apGain lpcfShift apfShift DryGain EarlyGain LateGain
    {GENERIC,     {1.2f, 0.4f,  0.7f,      0.5f,  0.0f,     0.0f,    0.0f,   0.8f,     0.75f}},
    {BATHROOM,    {1.2f, 0.35f, 0.72f,     0.5f,  0.0f,     0.0f,    0.0f,   1.0f,     1.0f}},
    {LIVING_ROOM, {1.2f, 0.2f,  0.7f,      0.5f,  0.0f,     0.0f,    0.0f,   0.5f,     0.5f}},
    {CHURCH,      {1.2f, 0.1f,  0.9f,      0.5f,  0.0f,     0.0f,    0.0f,   0.7f,     0.75f}},
    {AUDITORIUM,  {1.2f, 0.1f,  0.95f,     0.5f,  0.0f,     0.0f,    0.0f,   0.7f,     0.75f}},
};

}  // namespace tolv::util::rvb
