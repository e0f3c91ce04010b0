#pragma once
// How a room meta tunes the late reverb: the preset it plays, the reverberation time of a user-defined room
// estimated from its size and walls, and the comb feedback that reverberation time calls for.
#include <cstdint>

#include "Engine/meta/room_meta.h"
#include "utility/rvb/ism.h"

namespace tavonuma {

// The room's preset; a value without a preset plays as GENERIC.
int32_t roomPreset(const RoomMeta& room);

// The absorption coefficient (0..1) of one wall: the material's own, or for USER_DEFINE one minus the host's
// reflection rate (clamped to 0..1). A material above USER_DEFINE counts as NONE_MATERIAL.
float wallAbsorption(uint32_t material, float reflectionRate);

// The room's size and the absorption of its walls, each wall on its own axis: left and right on x, floor and
// ceiling on the vertical y, back and front on z.
tolv::util::rvb::RoomInfo roomAcoustics(const RoomMeta& room);

// The comb feedback for a reverberation time in seconds: 0.65 up to 0.5 s, 0.75 up to 1 s, 0.8 up to 1.5 s,
// 0.9 up to 2 s, 0.92 above (also for an infinite time, a room without absorbing surface), 0.95 for a time that
// is not a number (an empty room). Always below 1.
float feedbackGainForRt60(float rt60);

// The comb feedback of a user-defined room.
float userRoomFeedbackGain(const RoomMeta& room);

}  // namespace tavonuma
