#pragma once
// Names for the parameter keys (TavonumaProperty::setParam) and feature numbers (enableFeature, disableFeature) of
// each object type. They are plain ints: the numbers themselves keep working, and a key or feature number an object
// does not have is ignored without a word.
//
// Units: positions, sizes and distances in metres; gains and levels in dB unless stated; angles in degrees.
// World frame: +x right, +y up, +z ahead of a listener whose rotation is the identity {0, 0, 0, 1}; rotations
// are quaternions {x, y, z, w}.
//
// Unsigned parameters take the float truncated toward zero (negative and NaN give 0); a float parameter that is
// not finite is refused and the field keeps its value. Nothing else is range-checked when set: out-of-range values
// are clamped or ignored where they are used, as noted per key.
namespace tavonuma {

// ---- listener: engine->getListener(0) -------------------------------------------------------------------------
namespace listener_key {
// A whole ListenerProp record (setParam(RECORD, &record)): gain, pose, models, reset, watermark switch and text,
// in-room flag. The only way to set the watermark text.
inline constexpr int RECORD = -1;
// Master gain, dB. Default 0.
inline constexpr int GAIN = 0;
// Headset compensation filter (unsigned): 0 none, 1 HASK, 2 PELO, any other value RUND. Default 0.
inline constexpr int HEADSET_MODEL = 1;
// Binaural decode filter set (unsigned): 0 the measured set, any other value the lossless set. Default 0.
inline constexpr int HRTF_MODEL = 2;
// Reset request for the binaural decoder: any non-zero value is on, 0 off. Default off. The decoder clears its
// history once when the request turns on; keeping it on clears nothing more, so it must go off before it can
// request again.
inline constexpr int RESET = 4;
}  // namespace listener_key

namespace listener_feature {
// Watermark embedding of the listener's text into the output. Default off.
inline constexpr int WATERMARK = 0;
}  // namespace listener_feature

// ---- source: engine->getSource(id) ----------------------------------------------------------------------------
namespace source_key {
// A whole SourceProp record: the host's fields from spatializerEnable to coverRatioSize, and the cover-ratio table
// pointers with their count.
inline constexpr int RECORD = -1;
// Channel count (unsigned), kept with the source; each fillInputData call gives its own channel count. Default 2.
inline constexpr int CHANNELS = 0;
// Occlusion kind (unsigned): 0 frequency-dependent (a high shelf and a cover path), any other value a plain gain.
// Default 0.
inline constexpr int OCCLUSION_TYPE = 1;
// Distance-decay law (unsigned), a gain of the distance d in metres between source and listener, taken as at least
// 0.5 (a source or listener never placed counts as the largest float). F is MIN_DECAY_VOLUME_DB. Default 0.
//   0 point source: 20 log10(1 / d) dB (+6.02 dB at most, 0 dB at 1 m, -60 dB at 1,000 m), no lower than F + 20.
//   1 line source: 10 log10(1 / d) dB (+3.01 dB at most), no lower than F + 20. Neither law reads MIN_DISTANCE or
//     MAX_DISTANCE.
//   2 linear: 0 dB while d < MIN_DISTANCE; otherwise F once d >= MAX_DISTANCE; in between the linear gain
//     (1 - t) + t * 10^(F / 20), t = (d - MIN_DISTANCE) / (MAX_DISTANCE - MIN_DISTANCE).
//   3, and any other value: constant, 0 dB; reads no key.
inline constexpr int DECAY_MODE = 2;
// Source gain, dB. Default -96: a new source is silent until its gain is set.
inline constexpr int GAIN = 3;
// Linear law only (DECAY_MODE 2): the distance in metres below which the decay is 0 dB. Default 100.
inline constexpr int MIN_DISTANCE = 4;
// Linear law only: the distance in metres from which the decay is at its floor. Default 1000.
inline constexpr int MAX_DISTANCE = 5;
// Floor of the distance decay, dB: the linear law's floor; the point and line laws stop 20 dB above it; the
// constant law does not read it. Default -96.
inline constexpr int MIN_DECAY_VOLUME_DB = 6;
// Entries of the host's cover-ratio tables in use (unsigned); at most the count the tables came with (RECORD).
// Default 0.
inline constexpr int COVER_RATIO_SIZE = 7;
// Block key: an int32 array of occluder ids, copied into the host's id table (COVER_RATIO_SIZE entries). Entry i
// names the occluder that ratio i belongs to; of an id given more than once, the first entry counts.
inline constexpr int COVER_RATIO_IDS = 8;
// Block key: a float array of cover ratios 0..1, copied into the host's ratio table (COVER_RATIO_SIZE entries).
// A negative ratio is undecided: the pair of this source and that occluder keeps the ratio it had last (0 when it
// has none), as with a box measured by projection that cannot decide. Above 1 counts as 1, not finite as 0.
inline constexpr int COVER_RATIOS = 9;
// Directivity shape 0..1 (clamped): 0 omnidirectional, 0.5 a cardioid, 1 a figure of eight. Default 0.
inline constexpr int DIRECTIVITY_SHAPE = 10;
// Directivity focus, an exponent of at least 1 (smaller values count as 1). Default 1.
inline constexpr int DIRECTIVITY_FOCUS = 11;
// Near-field intensity, a linear factor. Default 1.
inline constexpr int NEARFIELD_INTENSITY = 12;
}  // namespace source_key

namespace source_feature {
// Ambisonic encoding and binaural decoding; off, the source is mixed to plain stereo. Default on.
inline constexpr int SPATIALIZER = 0;
// Send to the reverb of the room the listener is in, while the source is inside that room too. Default off.
inline constexpr int REVERB = 1;
// Occlusion by the occluders between source and listener. Default off.
inline constexpr int OCCLUSION = 2;
// Distance decay (DECAY_MODE, MIN_DISTANCE, MAX_DISTANCE, MIN_DECAY_VOLUME_DB). Default off.
inline constexpr int SOUND_DECAY = 3;
// Directivity filter (DIRECTIVITY_SHAPE, DIRECTIVITY_FOCUS, the source's rotation). Default off.
inline constexpr int DIRECTIVITY = 4;
// Near-field rendering for a source close to the listener's head. Default off.
inline constexpr int NEARFIELD = 5;
}  // namespace source_feature

// ---- room: engine->getRoom(id); setSize gives its dimensions in metres (default 1 x 1 x 1) ------------------
// Walls in this order wherever six values are given: left, right, back, front, floor, ceiling.
namespace room_key {
// A whole RoomProp record (everything but the listener-room flag, which the engine decides).
inline constexpr int RECORD = -1;
// Reverb preset (unsigned): 0 generic, 1 bathroom, 2 living room, 3 church, 4 auditorium, 5 user-defined (the
// reverb follows the walls' materials and reflection rates). Values above 5 are refused. Default 0.
inline constexpr int PRESET = 0;
// Block key: uint32[6], the six walls' materials (tavonuma::Material). Default NONE_MATERIAL.
inline constexpr int MATERIALS = 1;
// Material of one wall (unsigned tavonuma::Material; values above USER_DEFINE are refused). Default NONE_MATERIAL.
inline constexpr int MATERIAL_LEFT = 2;
inline constexpr int MATERIAL_RIGHT = 3;
inline constexpr int MATERIAL_BACK = 4;
inline constexpr int MATERIAL_FRONT = 5;
inline constexpr int MATERIAL_FLOOR = 6;
inline constexpr int MATERIAL_CEILING = 7;
// Block key: float[6], the six walls' reflection rates. Default 1.
inline constexpr int REFLECTION_RATES = 8;
// Reflection rate of one wall, a linear factor 0..1. Default 1.
inline constexpr int REFLECTION_RATE_LEFT = 9;
inline constexpr int REFLECTION_RATE_RIGHT = 10;
inline constexpr int REFLECTION_RATE_BACK = 11;
inline constexpr int REFLECTION_RATE_FRONT = 12;
inline constexpr int REFLECTION_RATE_FLOOR = 13;
inline constexpr int REFLECTION_RATE_CEILING = 14;
// Room gain, linear; kept with the room, it does not change the sound. Default 1.
inline constexpr int GAIN = 15;
// Early reflection level; kept with the room, it does not change the sound. Default 0.
inline constexpr int REFLECTION_LEVEL = 16;
// Late reverb level, dB. Default 0.
inline constexpr int REVERB_LEVEL = 17;
}  // namespace room_key

// ---- occluder: engine->getOccluder(id); setSize gives a box's dimensions in metres (default 0 x 0 x 0) -------
namespace occluder_key {
// A whole OccluderProp record.
inline constexpr int RECORD = -1;
// Material (unsigned tavonuma::Material); NONE_MATERIAL (0) switches the occluder off, USER_DEFINE takes RHF and
// LF_RATIO; values above USER_DEFINE are refused. Default 0.
inline constexpr int MATERIAL = 0;
// High-frequency attenuation with USER_DEFINE, dB (0 or below). Default 0.
inline constexpr int RHF = 1;
// Share 0..1 of the high-frequency attenuation that also applies to low frequencies, with USER_DEFINE. Default 0.
inline constexpr int LF_RATIO = 2;
// Density 1..2 (clamped where used): 1 the thinnest. Default 0 (counts as 1).
inline constexpr int DENSITY = 3;
// Radius of a sphere or cylinder, metres. Default 0.
inline constexpr int RADIUS = 4;
// Length of a cylinder along its local y axis, metres, centred on its position. Default 0.
inline constexpr int HEIGHT = 5;
// How a box's coverage is measured (unsigned): 0, 1, 2 counting rays, coarsest to finest; 3 projection.
// Default 0.
inline constexpr int STRATEGY = 6;
// Half-angle of the cone around the line of sight within which coverage is measured, degrees; 0 a single line.
// Default 0.
inline constexpr int ANGLE = 7;
// Shape (unsigned): 0 sphere, 1 box, 2 cylinder, any other value: each source's cover-ratio table gives the
// coverage (the ratio of the table's first entry naming this occluder; none covers nothing). Default 0.
inline constexpr int TYPE = 8;
}  // namespace occluder_key

}  // namespace tavonuma
