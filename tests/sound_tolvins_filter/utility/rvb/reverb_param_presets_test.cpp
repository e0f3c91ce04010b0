#include "utility/rvb/reverb_param_presets.h"

#include <gtest/gtest.h>

namespace tolv::util::rvb {
namespace {

TEST(ReverbPresets, EveryRoomHasARowAndTheUserPresetHasNone) {
    for (ReverbPreset p : {GENERIC, BATHROOM, LIVING_ROOM, CHURCH, AUDITORIUM}) EXPECT_EQ(presets.count(p), 1u) << p;
    EXPECT_EQ(presets.count(USER_DEFINE), 0u);
    EXPECT_EQ(presets.size(), 5u);
}

TEST(ReverbPresets, EveryRowTunesAStableReverb) {
    for (const auto& [preset, row] : presets) {
        // A comb loop's gain is its feedback at 0 Hz and less above; the damping low-pass needs a pole inside
        // the unit circle; an allpass needs |g| < 1.
        EXPECT_GT(row.lpfeedback, 0.0f) << preset;
        EXPECT_LT(row.lpfeedback, 1.0f) << preset;
        EXPECT_GE(row.damp1, 0.0f) << preset;
        EXPECT_LT(row.damp1, 1.0f) << preset;
        EXPECT_LT(std::abs(row.apGain), 1.0f) << preset;
        EXPECT_GT(row.LateGain, 0.0f) << preset;
    }
    // Larger halls ring longer.
    EXPECT_GT(presets.at(AUDITORIUM).lpfeedback, presets.at(CHURCH).lpfeedback);
    EXPECT_GT(presets.at(CHURCH).lpfeedback, presets.at(GENERIC).lpfeedback);
}

}  // namespace
}  // namespace tolv::util::rvb
