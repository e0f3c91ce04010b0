#pragma once
// The API side's parameter records: one plain structure per object, filled with defaults by its property object
// and changed by the host through setters or as a whole block. Field order and widths are part of the programming
// interface (a host may hand over a complete record), so they must not change.
#include <cstdint>
#include <ostream>
#include <string>

#include "engine_api/general/material.h"
#include "engine_api/tavonuma_export.h"

namespace tavonuma {

inline constexpr float DEFAULT_MIN_DISTANCE = 100.0f;
inline constexpr float DEFAULT_MAX_DISTANCE = 1000.0f;
inline constexpr float DEFAULT_MIN_VOL_DB = -96.0f;
// Source ids with bits at or above this position set are engine-made virtual sources.
inline constexpr uint32_t VIRTUAL_REVERB_ID_SHIFT = 16;
// The largest finite float: a position or rotation that still holds it has never been set by the host.
inline constexpr float UNSET_POSE_VALUE = 3.4028235e38f;
// Rotations are quaternions {x, y, z, w} and name a direction only: a rotation handed over (setRotation or a whole
// record) is stored scaled to unit length, whatever its length. One of length zero names no rotation: the stored
// rotation stays (a whole record's other fields are taken). One with a component that is not finite is refused like
// any value that is not finite: setRotation changes nothing, and a whole record holding it is refused whole. Every
// component UNSET_POSE_VALUE stores the record's initial rotation (a source's "never set" marker, the identity for
// the listener, rooms and occluders).

struct SourceProp {
    int32_t sourceId = 0;
    uint32_t spatializerEnable = 1;
    uint32_t reverbEnable = 0;
    uint32_t occlusionEnable = 0;
    uint32_t soundDecayEnable = 0;
    uint32_t sourceDirectivityEnable = 0;
    uint32_t nearfieldEnable = 0;
    uint32_t chNum = 2;
    uint32_t occType = 0;
    uint32_t decayMode = 0;
    float gain = -96.0f;
    float minDistance = DEFAULT_MIN_DISTANCE;
    float maxDistance = DEFAULT_MAX_DISTANCE;
    float minDecayVolumeDb = DEFAULT_MIN_VOL_DB;
    float srcPos[3] = {UNSET_POSE_VALUE, UNSET_POSE_VALUE, UNSET_POSE_VALUE};
    float srcRot[4] = {UNSET_POSE_VALUE, UNSET_POSE_VALUE, UNSET_POSE_VALUE, UNSET_POSE_VALUE};
    float shape = 0.0f;
    float focus = 1.0f;
    float nearInten = 1.0f;
    // Host-owned cover-ratio tables of coverRatioSize entries each; the record only points at them. Entry i gives the
    // occluder with id coverRatioId[i] the cover ratio coverRatio[i] (0..1) on this source's line of sight; only
    // occluders whose type names no shape (OccluderProp::type other than 0, 1 and 2) take their coverage from it. The
    // tables are read as they stand in every block: an occluder they do not name, or no longer name, covers nothing in
    // that block; an id of no live occluder (one destroyed too) is ignored; of an id given more than once, its first
    // entry counts. A negative ratio is undecided, as a box measured by projection can be: the pair of this source and
    // that occluder keeps the ratio it had last (0 when it has none). A ratio above 1 counts as 1, one that is not
    // finite as 0. The count that comes with the pointers (record block, key -1) is the tables' size: float key 7 can
    // lower the count but never raise it above that size, and keys 8 and 9 copy at most that many entries into the
    // tables; they store, and blocks read, entry by entry as atomic 32-bit values. Once a record block with other
    // table pointers has returned, the engine never touches the tables it replaced for that source: each source
    // needs tables of its own.
    uint32_t coverRatioSize = 0;
    int32_t* coverRatioId = nullptr;
    float* coverRatio = nullptr;
    // Engine-owned: the occlusion results, which the host reads through getProp and never sets (a record block keeps
    // them as they are). Each block in which the source is in the chain (a block it ticked in, or its one silent
    // block after its last tick) with occlusion on measures them anew. Otherwise they keep what they hold:
    //  - a source never measured (new, in a pool made ahead that has not sounded yet, or never sounding with
    //    occlusion on) holds zeros in all of them, which mean "not measured", not "not occluded";
    //  - a source set aside after sounding, or sounding with occlusion off, keeps its last measurement, however the
    //    scene has moved since, until its first block back in the chain with occlusion on.
    // So a host cannot learn from them whether a waiting source would be occluded now. The frequency-dependent kind
    // (occType 0) writes non-zero corner frequencies (occFxFreq_) with every measurement, covered or not.
    // What a measurement writes, by kind. The frequency-dependent kind (occType 0) combines every occluder that
    // covers the line of sight into one filter set for the covered share of the sound (a high shelf, a low pass and
    // a gain), mixed with the open share as it is.
    //  - occFxGain_[0]: the shelf's gain in dB (0 or below: the cut above its corner), the covering occluders'
    //    shelf gains weighted by their cover and summed; 0 when none covers.
    //  - occFxGain_[1]: the covered share's linear gain (0..1); 1 when none covers.
    //  - occFxFreq_[0]: the shelf's corner frequency in Hz, the lowest of the covering occluders' materials' (1,000
    //    for a user-defined material); 1,000 when none covers. occFxFreq_[1]: the low pass's corner frequency in Hz,
    //    15,000.
    //  - occFxQ_[0], occFxQ_[1]: the shelf's and the low pass's quality factor Q, 0.7 each.
    //  - occFxCR_: the share of the line of sight covered, 0..1 (occluders count as independent layers: 1 less the
    //    product of the shares each leaves open).
    //  - allOccEnable_: 1 when an occluder covers the line of sight, 0 when none does.
    // The frequency-free kind (occType 1) writes one broadband gain:
    //  - occFxGain_[0]: the linear gain, the product over the occluders measured of (1 - cover) + cover x the
    //    material's transmission (a user-defined material's counts as 1) scaled by the occluder's density, from
    //    +6 dB at density 1 and below to -6 dB at 2 and above; 1 when none covers. occFxGain_[1]: 0.
    //  - occFxCR_: the cover ratio (0..1) of the last occluder measured, in no order a host can rely on; not a
    //    combination of them. With no occluder measured it keeps what it held.
    //  - allOccEnable_: 1 when any occluder was measured, whether it covers the line of sight or not.
    //  - occFxFreq_ and occFxQ_ are not written: they keep what they held.
    float occFxGain_[2] = {0.0f, 0.0f};
    float occFxFreq_[2] = {0.0f, 0.0f};
    float occFxQ_[2] = {0.0f, 0.0f};
    float occFxCR_ = 0.0f;
    // Not reported: stays 0 (the engine works out in each block whether the source is inside a room).
    uint32_t isSrcInRoom = 0;
    uint32_t allOccEnable_ = 0;
};

struct ListenerProp {
    float gain = 0.0f;
    float pos[3] = {0.0f, 0.0f, 0.0f};
    float rot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint32_t hrtfModel = 0;
    uint32_t headsetModel = 0;
    bool isReset = false;
    uint32_t watermarkEnable = 0;
    std::string watermarkString;
    uint32_t isInRoom = 0;
};

struct RoomProp {
    int32_t id = 0;
    uint32_t enable = 1;
    float pos[3] = {0.0f, 0.0f, 0.0f};
    float rot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float size[3] = {1.0f, 1.0f, 1.0f};
    uint32_t preset = 0;
    uint32_t material[6] = {NONE_MATERIAL, NONE_MATERIAL, NONE_MATERIAL, NONE_MATERIAL, NONE_MATERIAL, NONE_MATERIAL};
    float reflectionRate[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float gain = 1.0f;
    float reflectionLevel = 0.0f;
    float reverbLevel = 0.0f;
    uint32_t isLisRoom = 0;
};

struct OccluderProp {
    int32_t id = 0;
    uint32_t enable = 1;
    float pos[3] = {0.0f, 0.0f, 0.0f};
    float rot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float size[3] = {0.0f, 0.0f, 0.0f};
    uint32_t material = NONE_MATERIAL;
    float rhf = 0.0f;
    float lfratio = 0.0f;
    float density = 0.0f;
    float radius = 0.0f;  // sphere or cylinder radius
    // The cylinder's full length along its local y axis, end face to end face (float key 5); its centre `pos` lies
    // halfway, so each end face is height / 2 from it.
    float height = 0.0f;
    uint32_t type = 0;  // 0 sphere, 1 box, 2 cylinder, other values: each source's cover-ratio table
    uint32_t strategy = 0;
    float angle = 0.0f;
};

// Text forms for the call log. Flags print as true/false and leave the stream in that mode.
TAVONUMA_EXPORT std::ostream& operator<<(std::ostream& os, const ListenerProp& prop);
TAVONUMA_EXPORT std::ostream& operator<<(std::ostream& os, const OccluderProp& prop);
TAVONUMA_EXPORT std::ostream& operator<<(std::ostream& os, const RoomProp& prop);
TAVONUMA_EXPORT std::ostream& operator<<(std::ostream& os, const SourceProp& prop);

}  // namespace tavonuma
