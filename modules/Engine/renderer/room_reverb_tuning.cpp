/*
 * Turns a room meta into the late reverb's settings: a preset kept within the preset range, one
 * absorption per wall from its material or the host's reflection rate, a size-and-walls
 * description for the ISM reverberation-time estimate, and a comb feedback stepped from that time.
 * userRoomFeedbackGain chains these in that order: roomAcoustics, then the estimate, then
 * feedbackGainForRt60.
 */
#include "Engine/renderer/room_reverb_tuning.h"

#include <algorithm>
#include <cmath>

#include "engine_api/general/material.h"
#include "utility/mt/mt_base.h"
#include "utility/rvb/reverb_param_presets.h"

namespace tavonuma {

int32_t roomPreset(const RoomMeta& room) {
    const uint32_t preset = room.getRoomPreset();
    // The preset is unsigned, so nothing falls below range; any value past USER_DEFINE plays
    // GENERIC.
    return preset <= tolv::util::rvb::USER_DEFINE ? static_cast<int32_t>(preset) : tolv::util::rvb::GENERIC;
}

float wallAbsorption(uint32_t material, float reflectionRate) {
    if (material == USER_DEFINE) {
        // A rate that is not a number absorbs nothing.
        const float rate = std::isnan(reflectionRate) ? 1.0f : std::clamp(reflectionRate, 0.0f, 1.0f);
        return 1.0f - rate;
    }
    // An index at or past kMaterialCount would read past ABSORBS, so it reads NONE_MATERIAL's
    // entry instead.
    if (material >= tolv::util::mt::kMaterialCount) material = NONE_MATERIAL;
    return tolv::util::mt::ABSORBS[material];
}

tolv::util::rvb::RoomInfo roomAcoustics(const RoomMeta& room) {
    const auto& size = room.getSize();
    const auto& material = room.getMaterial();
    const auto& rate = room.getReflectionRate();
    const auto wall = [&](Wall w) { return wallAbsorption(material[w], rate[w]); };
    // The estimate takes its walls in the order -x, +x, -y, +y, -z, +z.
    return {{size[0], size[1], size[2]},
            {wall(LEFT), wall(RIGHT), wall(FLOOR), wall(CEILING), wall(BACK), wall(FRONT)}};
}

float feedbackGainForRt60(float rt60) {
    // Tested first because NaN fails every comparison below and would otherwise fall through to
    // 0.92; e.g. 1.2 s fails the first two tests and gives 0.8.
    if (std::isnan(rt60)) return 0.95f;
    if (rt60 <= 0.5f) return 0.65f;
    if (rt60 <= 1.0f) return 0.75f;
    if (rt60 <= 1.5f) return 0.8f;
    if (rt60 <= 2.0f) return 0.9f;
    return 0.92f;
}

float userRoomFeedbackGain(const RoomMeta& room) {
    return feedbackGainForRt60(tolv::util::rvb::ISM::getRT60(roomAcoustics(room)));
}

}  // namespace tavonuma
