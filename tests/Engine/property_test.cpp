/*
 * Tests the property objects for sources, listeners, rooms and occluders. Each keeps a record that
 * the host writes through setters: by key, by pose, by feature, or as a whole record at key -1.
 * The engine reads that record through getProp, snapshot, read, readOcclusionInput and toMeta, and
 * writes back through writeOcclusionResult. The tests fix which inputs are refused or clamped,
 * which fields a whole record may not overwrite, and how cover ratio tables and their count stay
 * consistent. They also check that unsupported calls throw without changing anything, and that
 * concurrent setters never hand toMeta a half-written or stale value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "Engine/meta/listener_meta.h"
#include "Engine/meta/occluder_meta.h"
#include "Engine/meta/room_meta.h"
#include "Engine/meta/source_meta.h"
#include "Engine/property/listener_property.h"
#include "Engine/property/occluder_property.h"
#include "Engine/property/room_property.h"
#include "Engine/property/source_property.h"
#include "allocation_counter.h"
#include "race_rounds.h"
#include "race_watch.h"
#include "round_marks.h"

namespace tavonuma {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each overload casts the untyped getProp pointer to the record type of its property. The
// reference points into the live record, so a reference taken once still shows later setter
// writes, as the key test relies on after binding `s`.
const SourceProp& record(const SourceProperty& p) { return *static_cast<const SourceProp*>(p.getProp()); }
const ListenerProp& record(const ListenerProperty& p) { return *static_cast<const ListenerProp*>(p.getProp()); }
const RoomProp& record(const RoomProperty& p) { return *static_cast<const RoomProp*>(p.getProp()); }
const OccluderProp& record(const OccluderProperty& p) { return *static_cast<const OccluderProp*>(p.getProp()); }

TEST(Property, FloatToUnsignedKeysSaturateInsteadOfOverflowing) {
    struct Case {
        float value;
        uint32_t expected;
    };
    // Each case goes to key 0, which writes chNum. 2.9 truncates to 2. Negative values and NaN
    // give 0. 1e20 and both infinities saturate instead of converting with undefined behaviour.
    // 4294967040 is the largest float below 2^32, so it must come through exactly.
    for (const Case c : {Case{2.9f, 2}, Case{-1.0f, 0}, Case{-0.5f, 0}, Case{kNaN, 0}, Case{1e20f, UINT32_MAX},
                         Case{kInf, UINT32_MAX}, Case{-kInf, 0}, Case{4294967040.0f, 4294967040u}}) {
        SourceProperty source(0);
        source.setParam(0, c.value);
        EXPECT_EQ(record(source).chNum, c.expected) << c.value;
    }
}

TEST(Property, IdsComeFromCreationAndBlocksNeverChangeThem) {
    SourceProperty source(5);
    RoomProperty room(6);
    OccluderProperty occ(7);
    ListenerProperty listener(9);
    EXPECT_EQ(source.getId(), 5);
    EXPECT_EQ(room.getId(), 6);
    EXPECT_EQ(occ.getId(), 7);
    // The listener's id is expected to be 0 whatever the constructor was given.
    EXPECT_EQ(listener.getId(), 0);

    SourceProp sBlock;
    sBlock.sourceId = 99;
    sBlock.gain = -12.0f;
    // Key -1 hands over a whole record: the block's sourceId 99 is ignored while its gain arrives.
    source.setParam(-1, &sBlock);
    EXPECT_EQ(source.getId(), 5);
    EXPECT_EQ(record(source).sourceId, 5);
    EXPECT_EQ(record(source).gain, -12.0f);

    RoomProp rBlock;
    rBlock.id = 42;
    rBlock.isLisRoom = 1;
    rBlock.reverbLevel = -6.0f;
    room.setParam(-1, &rBlock);
    EXPECT_EQ(record(room).id, 6);
    // isLisRoom stays 0 though the block holds 1, because the room's record keeps this field
    // against whole-record hand-overs.
    EXPECT_EQ(record(room).isLisRoom, 0u);
    EXPECT_EQ(record(room).reverbLevel, -6.0f);

    OccluderProp oBlock;
    oBlock.id = 1;
    oBlock.enable = 0;
    occ.setParam(-1, &oBlock);
    EXPECT_EQ(record(occ).id, 7);
    EXPECT_EQ(record(occ).enable, 0u);
}

TEST(Property, NonFiniteAndOutOfRangeValuesLeaveTheRecordUnchanged) {
    SourceProperty source(0);
    source.setPosition(1, 2, 3);
    // The NaN coordinate refuses the whole position, so x keeps the 1 written just before.
    source.setPosition(kNaN, 0, 0);
    source.setRotation(0, 0, kInf, 1);
    source.setParam(3, kNaN);  // gain
    EXPECT_EQ(record(source).srcPos[0], 1.0f);
    // The infinite component refuses the rotation, so srcRot keeps its initial marker. The NaN
    // gain leaves the default -96.
    EXPECT_EQ(record(source).srcRot[2], UNSET_POSE_VALUE);
    EXPECT_EQ(record(source).gain, -96.0f);

    RoomProperty room(0);
    room.setParam(0, 6.0f);   // no preset 6
    room.setParam(2, 53.0f);  // no material 53
    room.setParam(2, 52.0f);
    room.setParam(15, kInf);
    // The preset 6 and material 53 are refused. The infinite key 15 leaves the gain at its default
    // 1.
    EXPECT_EQ(record(room).preset, 0u);
    EXPECT_EQ(record(room).material[LEFT], USER_DEFINE);
    EXPECT_EQ(record(room).gain, 1.0f);
    RoomProp badBlock;
    badBlock.preset = 9;
    badBlock.gain = 0.5f;
    // One bad field (preset 9) refuses the whole block, so its valid gain of 0.5 does not arrive
    // either.
    room.setParam(-1, &badBlock);
    EXPECT_EQ(record(room).gain, 1.0f);
    const uint32_t badMaterials[6] = {1, 2, 3, 4, 5, 200};
    // Key 1 takes all six materials as one array. The 200 refuses the array whole, so RIGHT keeps
    // 0 although its own entry is not the bad one.
    room.setParam(1, const_cast<uint32_t*>(badMaterials));
    EXPECT_EQ(record(room).material[RIGHT], 0u);

    OccluderProperty occ(0);
    // Material 60 and the NaN radius are both refused, leaving the occluder's zero defaults.
    occ.setParam(0, 60.0f);
    occ.setParam(4, kNaN);
    EXPECT_EQ(record(occ).material, 0u);
    EXPECT_EQ(record(occ).radius, 0.0f);

    // Null blocks are ignored.
    source.setParam(-1, static_cast<void*>(nullptr));
    // A null array at key 1 must be ignored like a null whole record, not dereferenced.
    room.setParam(1, static_cast<void*>(nullptr));
    EXPECT_EQ(record(source).srcPos[0], 1.0f);
}

// Hands `block` over as a whole record, its rotation `field` holding `q`.
template <class Record>
void handOverRotation(TavonumaProperty& property, Record block, float (Record::*field)[4], const float (&q)[4]) {
    // `block` is a copy, so the caller's record is not changed; only the rotation member named by
    // `field` is overwritten before the hand-over.
    std::copy(std::begin(q), std::end(q), block.*field);
    property.setParam(-1, &block);
}

TEST(Property, RotationsAreStoredAsUnitQuaternionsAndOnesNamingNoRotationAreRefused) {
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kUnset[4] = {UNSET_POSE_VALUE, UNSET_POSE_VALUE, UNSET_POSE_VALUE, UNSET_POSE_VALUE};
    constexpr float kIdentity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // The turn every object has before the value is handed over.
    constexpr float kTurn[4] = {0.6f, 0.0f, 0.0f, 0.8f};
    enum class Outcome {
        Stored,   // `expected` is stored
        Kept,     // the turn stays; a whole record's other fields are taken
        Refused,  // the turn stays; a whole record is refused whole, as for any field that is not finite
        Initial,  // the record's initial rotation is stored
    };
    struct Case {
        const char* what;
        float q[4];
        float expected[4];
        Outcome outcome;
    };
    using enum Outcome;
    const Case cases[] = {
        {"quarter turn of length 2", {0.0f, 2.0f, 0.0f, 2.0f}, {0.0f, 0.70710677f, 0.0f, 0.70710677f}, Stored},
        {"half length", {0.0f, 0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, Stored},
        {"large values", {kMax, 0.0f, kMax, 0.0f}, {0.70710677f, 0.0f, 0.70710677f, 0.0f}, Stored},
        {"subnormal values", {0.0f, 1e-45f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, Stored},
        {"zero", {0.0f, 0.0f, 0.0f, 0.0f}, {}, Kept},
        {"not a number", {kNaN, 0.0f, 0.0f, 1.0f}, {}, Refused},
        {"infinite", {0.0f, -kInf, 0.0f, 1.0f}, {}, Refused},
        {"the never-set marker", {kMax, kMax, kMax, kMax}, {}, Initial},
    };
    // The tolerance is relative to the expected value, so an expected 0 must match exactly.
    const auto check = [&](const char* kind, const Case& c, const float(&stored)[4], const float(&initial)[4]) {
        for (int i = 0; i < 4; ++i) {
            // Picks the expected component by outcome: the case's value, the record's initial
            // rotation, or the turn set beforehand.
            const float want = c.outcome == Stored ? c.expected[i] : c.outcome == Initial ? initial[i] : kTurn[i];
            EXPECT_NEAR(stored[i], want, std::fabs(want) * 1e-6f) << kind << ", " << c.what << ", component " << i;
        }
    };
    for (const Case& c : cases) {
        // By the setter.
        SourceProperty source(0);
        ListenerProperty listener(0);
        RoomProperty room(0);
        OccluderProperty occ(0);
        // Every kind goes through the shared TavonumaProperty interface, so one case exercises all
        // four setRotation overrides.
        for (TavonumaProperty* p :
             {static_cast<TavonumaProperty*>(&source), static_cast<TavonumaProperty*>(&listener),
              static_cast<TavonumaProperty*>(&room), static_cast<TavonumaProperty*>(&occ)}) {
            p->setRotation(kTurn[0], kTurn[1], kTurn[2], kTurn[3]);
            p->setRotation(c.q[0], c.q[1], c.q[2], c.q[3]);
        }
        // Sources start from the unset marker while the other kinds start from the identity
        // quaternion.
        check("source", c, record(source).srcRot, kUnset);
        check("listener", c, record(listener).rot, kIdentity);
        check("room", c, record(room).rot, kIdentity);
        check("occluder", c, record(occ).rot, kIdentity);

        // By whole records, each with another field changed, which arrives unless the record is refused.
        const bool taken = c.outcome != Refused;
        SourceProp s;
        s.gain = -3.0f;
        // The whole-record step reuses the objects from the setter step, so a kept rotation is
        // still kTurn from there.
        handOverRotation(source, s, &SourceProp::srcRot, c.q);
        check("source record", c, record(source).srcRot, kUnset);
        EXPECT_EQ(record(source).gain, taken ? -3.0f : -96.0f) << c.what;
        ListenerProp l;
        l.gain = -2.0f;
        handOverRotation(listener, l, &ListenerProp::rot, c.q);
        check("listener record", c, record(listener).rot, kIdentity);
        EXPECT_EQ(record(listener).gain, taken ? -2.0f : 0.0f) << c.what;
        RoomProp r;
        r.reverbLevel = -4.0f;
        handOverRotation(room, r, &RoomProp::rot, c.q);
        check("room record", c, record(room).rot, kIdentity);
        EXPECT_EQ(record(room).reverbLevel, taken ? -4.0f : 0.0f) << c.what;
        OccluderProp o;
        o.radius = 1.5f;
        handOverRotation(occ, o, &OccluderProp::rot, c.q);
        check("occluder record", c, record(occ).rot, kIdentity);
        EXPECT_EQ(record(occ).radius, taken ? 1.5f : 0.0f) << c.what;
    }
}

TEST(Property, UnsupportedOperationsThrowBeforeChangingAnythingAndReleaseTheLock) {
    ListenerProperty listener;
    try {
        // The three-argument setRotation throws for every kind shown here.
        listener.setRotation(0, 0, 0);
        FAIL() << "no throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Not implement now");
    }
    // The rotation is still the identity, so the throw came before any write.
    EXPECT_EQ(record(listener).rot[3], 1.0f);
    listener.setRotation(0, 1, 0, 0);  // would deadlock if the lock were still held
    EXPECT_EQ(record(listener).rot[1], 1.0f);

    SourceProperty source(0);
    try {
        source.setRotation(1, 2, 3);
        FAIL() << "no throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "This property has no setRotation method.");
    }
    try {
        // setSize is likewise missing on sources and listeners, and each throws std::logic_error.
        source.setSize(1, 2, 3);
        FAIL() << "no throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "This property has no setSize method.");
    }
    EXPECT_THROW(listener.setSize(1, 1, 1), std::logic_error);
    // A temporary is enough, since only the throw is checked.
    EXPECT_THROW(RoomProperty(0).setRotation(1, 1, 1), std::logic_error);
}

TEST(Property, KeysAndFeaturesReachTheirFields) {
    SourceProperty source(0);
    // Features 0 to 5 are switched on and 0 off again. Feature 6 must not reach any of these
    // flags, so the five remaining ones add up to exactly 5.
    for (int f = 0; f <= 5; ++f) source.enableFeature(f);
    source.disableFeature(0);
    source.enableFeature(6);
    const SourceProp& s = record(source);
    EXPECT_EQ(s.spatializerEnable, 0u);
    EXPECT_EQ(s.reverbEnable + s.occlusionEnable + s.soundDecayEnable + s.sourceDirectivityEnable + s.nearfieldEnable,
              5u);
    // Key 1 writes occType and saturates like chNum, so -1 gives 0.
    source.setParam(1, -1.0f);
    source.setParam(12, 0.25f);
    EXPECT_EQ(s.occType, 0u);
    EXPECT_EQ(s.nearInten, 0.25f);

    ListenerProperty listener;
    // An unknown key must be ignored without touching any field.
    listener.setParam(3, 5.0f);  // no such key
    listener.setParam(1, 2.0f);
    listener.setParam(4, 1.0f);
    // Enabling feature 0 on a listener is expected to set watermarkEnable.
    listener.enableFeature(0);
    EXPECT_EQ(record(listener).headsetModel, 2u);
    EXPECT_TRUE(record(listener).isReset);
    EXPECT_EQ(record(listener).watermarkEnable, 1u);
    EXPECT_FALSE(listener.getFeatureEnabled(0));

    RoomProperty room(0);
    EXPECT_FALSE(room.getEnabled());
    room.setParam(14, 0.5f);
    room.setParam(17, -3.0f);
    const float rates[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    // Key 8 takes six rates as one array, and the FLOOR entry is expected to hold the fifth value,
    // 0.5.
    room.setParam(8, const_cast<float*>(rates));
    EXPECT_EQ(record(room).reflectionRate[FLOOR], 0.5f);
    EXPECT_EQ(record(room).reverbLevel, -3.0f);

    OccluderProperty occ(0);
    occ.setParam(8, 3.0f);
    occ.setParam(7, 30.0f);
    EXPECT_EQ(record(occ).type, 3u);
    EXPECT_EQ(record(occ).angle, 30.0f);
}

TEST(Property, CoverRatioTablesTravelWithTheirCount) {
    int32_t ids[2] = {0, 0};
    float ratios[2] = {0, 0};
    SourceProperty source(0);

    // Before any table is known, the copy keys have nowhere to write.
    const int32_t newIds[2] = {3, 4};
    // With no tables handed over yet, key 8 has no destination, so the caller's `ids` stays zero.
    source.setParam(8, const_cast<int32_t*>(newIds));
    EXPECT_EQ(ids[0], 0);

    SourceProp block;
    block.coverRatioSize = 2;
    block.coverRatioId = ids;
    block.coverRatio = ratios;
    // The record stores the host's table pointers themselves, not copies, so keys 8 and 9 write
    // straight into `ids` and `ratios`.
    source.setParam(-1, &block);
    EXPECT_EQ(record(source).coverRatioId, ids);
    EXPECT_EQ(record(source).coverRatio, ratios);

    const float newRatios[2] = {0.25f, 0.75f};
    source.setParam(8, const_cast<int32_t*>(newIds));
    source.setParam(9, const_cast<float*>(newRatios));
    EXPECT_EQ(ids[1], 4);
    EXPECT_EQ(ratios[1], 0.75f);

    // What the occlusion processor reads is exactly what the tables hold now: a ratio for each occluder it asks
    // about, 0 for one the tables do not name.
    SourceProp copy;
    std::vector<float> readRatios = {0.5f};
    // The output vector is overwritten, not appended to: its old 0.5 is gone. Ids 4 and 3 map to
    // 0.75 and 0.25 from the tables, and 9 is absent, so it reads 0.
    source.readOcclusionInput(copy, {4, 3, 9}, readRatios);
    EXPECT_EQ(readRatios, (std::vector<float>{0.75f, 0.25f, 0.0f}));
    EXPECT_EQ(copy.coverRatioSize, 2u);

    // A count without tables reads as no entry, and sizes no storage however large it is.
    SourceProp noTables;
    // A huge count with null tables must read as zero entries.
    noTables.coverRatioSize = 0xFFFFFFFFu;
    source.setParam(-1, &noTables);
    const std::vector<int32_t> wanted = {3, 4};
    std::vector<float> freshRatios;
    // Reserving beforehand means filling two entries needs no growth. Any heap call would then
    // come from the property sizing storage from the bogus count.
    freshRatios.reserve(wanted.size());
    EXPECT_EQ(tolv::testing::heapCallsDuring([&] { source.readOcclusionInput(copy, wanted, freshRatios); }),
              tolv::testing::kNoHeapCalls);
    EXPECT_EQ(freshRatios, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(copy.coverRatioSize, 0u);
}

TEST(Property, TheCoverCountNeverExceedsTheTablesThatCameWithIt) {
    // Two-entry tables inside larger arrays: the guard entries behind them must never be read or written.
    int32_t ids[4] = {1, 2, -7, -7};
    float ratios[4] = {0.1f, 0.2f, -7.0f, -7.0f};
    SourceProperty source(0);
    // Key 7 sets the cover count, but with no tables the count stays 0.
    source.setParam(7, 5.0f);  // no tables yet: nothing to count
    EXPECT_EQ(record(source).coverRatioSize, 0u);

    SourceProp block;
    block.coverRatioSize = 2;
    block.coverRatioId = ids;
    block.coverRatio = ratios;
    source.setParam(-1, &block);
    struct Case {
        float key7;
        uint32_t count;
    };
    // The block said its tables hold 2, so larger requests (3, 1e6, infinity) clamp to 2, while 1
    // and 0 are taken as given. The last case restores 2 for the copy checks below.
    for (const Case c : {Case{3.0f, 2}, Case{1e6f, 2}, Case{kInf, 2}, Case{1.0f, 1}, Case{0.0f, 0}, Case{2.0f, 2}}) {
        source.setParam(7, c.key7);
        EXPECT_EQ(record(source).coverRatioSize, c.count) << c.key7;
    }

    source.setParam(7, 1e6f);
    const int32_t newIds[4] = {5, 6, 8, 9};
    const float newRatios[4] = {0.5f, 0.6f, 0.8f, 0.9f};
    // Keys 8 and 9 copy only up to the count of 2, so the guard entries keep -7 though the sources
    // hold four values.
    source.setParam(8, const_cast<int32_t*>(newIds));
    source.setParam(9, const_cast<float*>(newRatios));
    EXPECT_EQ(ids[1], 6);
    EXPECT_EQ(ratios[1], 0.6f);
    EXPECT_EQ(ids[2], -7);
    EXPECT_EQ(ratios[2], -7.0f);
    SourceProp copy;
    std::vector<float> readRatios;
    source.readOcclusionInput(copy, {5, 6, 8}, readRatios);
    EXPECT_EQ(readRatios, (std::vector<float>{0.5f, 0.6f, 0.0f}));  // 8 lies past the count

    // Smaller tables later: the count follows them down.
    block.coverRatioSize = 1;
    // The block's size now says 1, and a later key 7 of 2 is clamped to that smaller size.
    source.setParam(-1, &block);
    source.setParam(7, 2.0f);
    EXPECT_EQ(record(source).coverRatioSize, 1u);
}

TEST(Property, TheAudioSidesCopyAndWriteBackTouchOnlyTheirFields) {
    int32_t ids[3] = {4, 5, 6};
    float ratios[3] = {0.4f, 0.5f, 0.6f};
    SourceProperty source(0);
    SourceProp block;
    block.coverRatioSize = 3;
    block.coverRatioId = ids;
    block.coverRatio = ratios;
    block.srcPos[0] = block.srcPos[1] = block.srcPos[2] = 1.0f;
    source.setParam(-1, &block);
    // The tables hold three entries, but the count is now 2, so id 6 is past it and reads 0 below.
    source.setParam(7, 2.0f);
    source.edit().record().isSrcInRoom = 1;  // a field no setter writes, published when the edit ends

    SourceProp copy;
    std::vector<float> copiedRatios;
    // Asking about no occluders yields an empty result, not stale entries.
    source.readOcclusionInput(copy, {}, copiedRatios);
    EXPECT_TRUE(copiedRatios.empty());
    source.readOcclusionInput(copy, {4, 5, 6}, copiedRatios);
    EXPECT_EQ(copiedRatios, (std::vector<float>{0.4f, 0.5f, 0.0f}));
    EXPECT_EQ(copy.coverRatioSize, 2u);
    EXPECT_EQ(copy.coverRatioId, nullptr);  // the host's tables are never reached through a copy
    EXPECT_EQ(copy.srcPos[2], 1.0f);

    // Only the occFx fields and allOccEnable_ are engine results. The writes to the host fields
    // that follow must not reach the record.
    copy.occFxGain_[0] = -12.0f;
    copy.occFxFreq_[1] = 9000.0f;
    copy.occFxQ_[0] = 0.7f;
    copy.occFxCR_ = 0.5f;
    copy.allOccEnable_ = 1;
    copy.srcPos[0] = 99.0f;  // host fields of the copy are not written back
    copy.gain = 5.0f;
    copy.isSrcInRoom = 0;
    source.setParam(3, -6.0f);  // a setter between the copy and the write-back keeps its value
    source.writeOcclusionResult(copy);
    const SourceProp& r = record(source);
    EXPECT_EQ(r.occFxGain_[0], -12.0f);
    EXPECT_EQ(r.occFxFreq_[1], 9000.0f);
    EXPECT_EQ(r.occFxQ_[0], 0.7f);
    EXPECT_EQ(r.occFxCR_, 0.5f);
    EXPECT_EQ(r.allOccEnable_, 1u);
    EXPECT_EQ(r.srcPos[0], 1.0f);
    // The gain of -6 set after the copy survives the write-back, so write-back cannot be a copy of
    // the whole record.
    EXPECT_EQ(r.gain, -6.0f);
    EXPECT_EQ(r.isSrcInRoom, 1u);

    ListenerProperty listener;
    listener.setPosition(1.0f, 2.0f, 3.0f);
    // read runs the callable on the record and returns its result.
    EXPECT_EQ(listener.read([](const ListenerProp& p) { return p.pos[1]; }), 2.0f);
}

TEST(Property, SourceHandOverSetsStatesAndGuardedValues) {
    SourceProperty source(0x10001);
    SourceProp results;
    results.occFxCR_ = 1.5f;
    // These results are out of the range toMeta passes on. The meta keeps its earlier 0.3 for the
    // ratio, and allOccEnable_ arrives as 2.
    results.allOccEnable_ = 7;
    source.writeOcclusionResult(results);
    source.enableFeature(5);
    source.setParam(3, -6.0f);
    SourceMeta meta;
    meta.setOccFxCR(0.3f);
    source.toMeta(meta);
    // The source was created with this id, and no setter was called, yet SOURCE_IS_VIRTUAL is
    // expected to be set.
    EXPECT_TRUE(meta.getCurrentState(SOURCE_IS_VIRTUAL));
    EXPECT_TRUE(meta.getCurrentState(SPATIALIZER_ENABLE));
    EXPECT_TRUE(meta.getCurrentState(NEARFIELD_ENABLE));
    EXPECT_FALSE(meta.getCurrentState(OCCLUSION_ENABLE));
    EXPECT_EQ(meta.getOccFxCR(), 0.3f);
    EXPECT_EQ(meta.getAllOccEnable(), 2u);
    EXPECT_EQ(meta.getSourceGain(), -6.0f);
    // A NaN ratio written back is likewise not passed on, so the meta still shows 0.3.
    results.occFxCR_ = kNaN;
    source.writeOcclusionResult(results);
    source.toMeta(meta);
    EXPECT_EQ(meta.getOccFxCR(), 0.3f);
}

TEST(Property, HandOverIntoTheWrongMetaKindThrowsAndLeavesTheObjectUsable) {
    SourceProperty source(0);
    RoomMeta wrong;
    // toMeta expects the meta for its own kind; a RoomMeta makes the reference cast throw
    // std::bad_cast.
    EXPECT_THROW(source.toMeta(wrong), std::bad_cast);
    // The setter still takes effect afterwards, so the failed hand-over left the object able to
    // take writes.
    source.setParam(3, -1.0f);
    EXPECT_EQ(record(source).gain, -1.0f);
}

TEST(Property, ListenerRoomAndOccluderHandOversCopyTheirRecords) {
    ListenerProperty listener;
    ListenerProp block;
    block.watermarkEnable = 1;
    block.watermarkString = "ZEN7";
    block.isInRoom = 1;
    block.gain = -2.0f;
    listener.setParam(-1, &block);
    ListenerMeta lMeta;
    listener.toMeta(lMeta);
    EXPECT_EQ(lMeta.getWatermarkString(), "ZEN7");
    EXPECT_TRUE(lMeta.getCurrentState(WATERMARK_ENABLE));
    EXPECT_TRUE(lMeta.getCurrentState(LISTENER_IN_ROOM));
    EXPECT_EQ(lMeta.getListenerGain(), -2.0f);

    RoomProperty room(1);
    room.setPosition(1, 2, 3);
    RoomMeta rMeta;
    room.toMeta(rMeta);
    EXPECT_TRUE(rMeta.getCurrentState(ROOM_ENABLE));
    EXPECT_EQ(rMeta.getPos()[2], 3.0f);
    // Reflection rates default to 1 when none were set.
    EXPECT_EQ(rMeta.getReflectionRate()[0], 1.0f);

    OccluderProperty occ(2);
    occ.setSize(4, 5, 6);
    occ.setParam(0, 5.0f);
    OccluderMeta oMeta;
    occ.toMeta(oMeta);
    EXPECT_EQ(oMeta.getSize()[1], 5.0f);
    EXPECT_EQ(oMeta.getMaterial(), 5u);
    // An occluder is not enabled by default, and setting size and material does not enable it.
    EXPECT_FALSE(oMeta.getCurrentState(OCC_ENABLE));
}

// Sets every element of `field`.
template <class T, size_t N>
void assign(T (&field)[N], const std::type_identity_t<T> (&values)[N]) {
    // `field` alone deduces T and N, because type_identity_t keeps the brace list out of
    // deduction. A list like {1u, 2u} then converts to the field's type.
    std::copy(std::begin(values), std::end(values), field);
}

// Expects `got` and `want` to hold the same value in each of `fields` (arrays element by element); a field that
// differs is named by its place in the list.
template <class T>
bool sameValue(const T& a, const T& b) {
    // Pointer fields such as coverRatioId compare by address, so the stored pointer must be the
    // one handed over.
    return a == b;
}
template <class T, size_t N>
bool sameValue(const T (&a)[N], const T (&b)[N]) {
    // Chosen for array fields over the generic overload, because it is more specialised; it
    // compares element by element.
    return std::equal(std::begin(a), std::end(a), std::begin(b));
}
template <class Record, class... Fields>
void expectSameFields(const char* what, const Record& got, const Record& want, Fields... fields) {
    // The comma fold runs the checks left to right, so `index` matches the field's position in the
    // argument list.
    int index = 0;
    const auto check = [&](auto field) {
        EXPECT_TRUE(sameValue(got.*field, want.*field)) << what << ": field " << index << " of the list";
        ++index;
    };
    (check(fields), ...);
}

TEST(Property, WholeRecordsTakeEveryHostFieldAndKeepTheIdAndTheEngineOwnedFields) {
    // Each block holds a value other than the object's current one in every field, the rotations of unit length
    // so that they are stored as given. Every field of the record is then compared, host fields and kept ones.
    int32_t ids[2] = {3, 4};
    float ratios[2] = {0.25f, 0.75f};
    SourceProperty source(5);
    SourceProp results;
    results.occFxGain_[0] = -3.0f;
    results.occFxFreq_[1] = 4000.0f;
    results.occFxQ_[0] = 0.5f;
    results.occFxCR_ = 0.4f;
    results.allOccEnable_ = 1;
    source.writeOcclusionResult(results);
    // isSrcInRoom is set through an edit, which no setter can do. The whole record below must keep
    // it as 1 although the block holds 0.
    source.edit().record().isSrcInRoom = 1;  // brings the results into the host's record too
    SourceProp s;
    s.sourceId = 99;
    s.spatializerEnable = 0;
    s.reverbEnable = 2;
    s.occlusionEnable = 3;
    s.soundDecayEnable = 4;
    s.sourceDirectivityEnable = 5;
    s.nearfieldEnable = 6;
    s.chNum = 7;
    s.occType = 8;
    s.decayMode = 9;
    s.gain = -10.0f;
    s.minDistance = 11.0f;
    s.maxDistance = 12.0f;
    s.minDecayVolumeDb = -13.0f;
    assign(s.srcPos, {14.0f, 15.0f, 16.0f});
    assign(s.srcRot, {0.0f, 1.0f, 0.0f, 0.0f});
    s.shape = 0.17f;
    s.focus = 18.0f;
    s.nearInten = 0.19f;
    s.coverRatioSize = 2;
    s.coverRatioId = ids;
    s.coverRatio = ratios;
    std::fill(std::begin(s.occFxGain_), std::end(s.occFxGain_), 20.0f);
    std::fill(std::begin(s.occFxFreq_), std::end(s.occFxFreq_), 21.0f);
    std::fill(std::begin(s.occFxQ_), std::end(s.occFxQ_), 22.0f);
    s.occFxCR_ = 0.23f;
    s.isSrcInRoom = 0;
    s.allOccEnable_ = 2;
    // Every field of `s` differs from the object's current value, so a field dropped by the
    // hand-over would show as a mismatch.
    source.setParam(-1, &s);
    // The expectation takes the block, then puts back what the property keeps: its id, the
    // written-back results and isSrcInRoom.
    SourceProp sWant = s;
    sWant.sourceId = 5;
    std::copy(std::begin(results.occFxGain_), std::end(results.occFxGain_), sWant.occFxGain_);
    std::copy(std::begin(results.occFxFreq_), std::end(results.occFxFreq_), sWant.occFxFreq_);
    std::copy(std::begin(results.occFxQ_), std::end(results.occFxQ_), sWant.occFxQ_);
    sWant.occFxCR_ = results.occFxCR_;
    sWant.isSrcInRoom = 1;
    sWant.allOccEnable_ = results.allOccEnable_;
    expectSameFields("source", source.snapshot(), sWant, &SourceProp::sourceId, &SourceProp::spatializerEnable,
                     &SourceProp::reverbEnable, &SourceProp::occlusionEnable, &SourceProp::soundDecayEnable,
                     &SourceProp::sourceDirectivityEnable, &SourceProp::nearfieldEnable, &SourceProp::chNum,
                     &SourceProp::occType, &SourceProp::decayMode, &SourceProp::gain, &SourceProp::minDistance,
                     &SourceProp::maxDistance, &SourceProp::minDecayVolumeDb, &SourceProp::srcPos,
                     &SourceProp::srcRot, &SourceProp::shape, &SourceProp::focus, &SourceProp::nearInten,
                     &SourceProp::coverRatioSize, &SourceProp::coverRatioId, &SourceProp::coverRatio,
                     &SourceProp::occFxGain_, &SourceProp::occFxFreq_, &SourceProp::occFxQ_, &SourceProp::occFxCR_,
                     &SourceProp::isSrcInRoom, &SourceProp::allOccEnable_);

    ListenerProperty listener;
    ListenerProp l;
    l.gain = -1.0f;
    assign(l.pos, {2.0f, 3.0f, 4.0f});
    assign(l.rot, {0.0f, 1.0f, 0.0f, 0.0f});
    l.hrtfModel = 5;
    l.headsetModel = 6;
    l.isReset = true;
    l.watermarkEnable = 1;
    l.watermarkString = "ZEN7";
    l.isInRoom = 1;
    listener.setParam(-1, &l);
    expectSameFields("listener", listener.snapshot(), l, &ListenerProp::gain, &ListenerProp::pos, &ListenerProp::rot,
                     &ListenerProp::hrtfModel, &ListenerProp::headsetModel, &ListenerProp::isReset,
                     &ListenerProp::watermarkEnable, &ListenerProp::watermarkString, &ListenerProp::isInRoom);

    RoomProperty room(6);
    // isLisRoom is the room's kept field, set by edit so that the block's 0 can be seen not to
    // overwrite it.
    room.edit().record().isLisRoom = 1;
    RoomProp r;
    r.id = 99;
    r.enable = 0;
    assign(r.pos, {1.0f, 2.0f, 3.0f});
    assign(r.rot, {0.0f, 1.0f, 0.0f, 0.0f});
    assign(r.size, {4.0f, 5.0f, 6.0f});
    r.preset = 2;
    assign(r.material, {1u, 2u, 3u, 4u, 5u, 6u});
    assign(r.reflectionRate, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    r.gain = 0.7f;
    r.reflectionLevel = -8.0f;
    r.reverbLevel = -9.0f;
    r.isLisRoom = 0;
    room.setParam(-1, &r);
    RoomProp rWant = r;
    rWant.id = 6;
    rWant.isLisRoom = 1;
    expectSameFields("room", room.snapshot(), rWant, &RoomProp::id, &RoomProp::enable, &RoomProp::pos, &RoomProp::rot,
                     &RoomProp::size, &RoomProp::preset, &RoomProp::material, &RoomProp::reflectionRate,
                     &RoomProp::gain, &RoomProp::reflectionLevel, &RoomProp::reverbLevel, &RoomProp::isLisRoom);

    OccluderProperty occ(7);
    OccluderProp o;
    o.id = 99;
    o.enable = 0;
    assign(o.pos, {1.0f, 2.0f, 3.0f});
    assign(o.rot, {0.0f, 1.0f, 0.0f, 0.0f});
    assign(o.size, {4.0f, 5.0f, 6.0f});
    o.material = 7;
    o.rhf = 0.8f;
    o.lfratio = 0.9f;
    o.density = 10.0f;
    o.radius = 11.0f;
    o.height = 12.0f;
    o.type = 13;
    o.strategy = 14;
    o.angle = 15.0f;
    occ.setParam(-1, &o);
    OccluderProp oWant = o;
    // Only the id is kept for an occluder; every other field is expected to arrive as given.
    oWant.id = 7;
    expectSameFields("occluder", occ.snapshot(), oWant, &OccluderProp::id, &OccluderProp::enable, &OccluderProp::pos,
                     &OccluderProp::rot, &OccluderProp::size, &OccluderProp::material, &OccluderProp::rhf,
                     &OccluderProp::lfratio, &OccluderProp::density, &OccluderProp::radius, &OccluderProp::height,
                     &OccluderProp::type, &OccluderProp::strategy, &OccluderProp::angle);
}

TEST(Property, SettersFromManyThreadsAgainstHandOversStayConsistent) {
    // Four writers without pause, each round writing a position (one value in all three coordinates) and a gain
    // that name the writer and its round. Every hand-over takes a position written whole, and a position and a gain
    // no older than the last its writer had returned before the hand-over began. The hand-overs go on until there
    // were kHandOvers of them and each writer's position was taken anew in kHeard of them.
    constexpr int kWriters = 4;
    constexpr uint64_t kHandOvers = 2000;
    constexpr uint64_t kHeard = 100;
    using tolv::testing::RoundMark;
    // Each writer gets its own RoundMark, and of(i) gives the value for round i. roundOf is
    // expected to return a negative value for a value from another writer, which is how `take`
    // attributes each value.
    const auto markOf = [](int writer) { return RoundMark{0.5f + static_cast<float>(writer), 4.0f}; };
    SourceProperty source(0);
    const tolv::testing::RaceDeadline deadline;
    tolv::testing::RacingThreads writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.start([&source, v = markOf(t)](uint64_t i) {
            // One value goes in all three coordinates, so a position that mixes writes shows as
            // unequal coordinates.
            source.setPosition(v.of(i), v.of(i), v.of(i));
            // The gain is negated so that it is written with a sign different from the position;
            // the reader negates it back.
            source.setParam(3, -v.of(i));
        });
    }
    tolv::testing::RaceWatch watch(writers);
    // Hand-overs start only after each writer has run, so every value read has a writer to own it.
    writers.waitUntilAllRan(deadline);
    std::vector<tolv::testing::HeardRounds> positions(kWriters), gains(kWriters);
    SourceMeta meta;
    uint64_t handOvers = 0;
    int torn = 0, nobodys = 0;
    // Hands the value's mark to the tracker of the writer whose mark it is; false when it is nobody's.
    const auto take = [&](float value, std::vector<tolv::testing::HeardRounds>& heard,
                          const std::vector<uint64_t>& before, const std::vector<uint64_t>& after) {
        for (int t = 0; t < kWriters; ++t) {
            if (const int64_t mark = markOf(t).roundOf(value); mark >= 0) {
                // The rounds counted before and after the hand-over bound the window the mark must
                // fall in. One before the earlier count is the last round the writer had completed
                // when the hand-over began.
                heard[t].block(static_cast<int64_t>(before[t]) - 1, static_cast<int64_t>(after[t]), {mark});
                return true;
            }
        }
        return false;
    };
    const auto missed = [&] {
        uint64_t n = 0;
        for (int t = 0; t < kWriters; ++t) n += positions[t].missed() + gains[t].missed();
        return n;
    };
    const auto heardEnough = [&] {
        return std::all_of(positions.begin(), positions.end(), [&](const auto& p) { return p.newer() >= kHeard; });
    };
    const bool enough = watch.race(
        deadline,
        [&] { return torn > 0 || nobodys > 0 || missed() > 0 || (handOvers >= kHandOvers && heardEnough()); },
        [&] {
            // Counting rounds on both sides of toMeta brackets the writes the hand-over could have
            // seen.
            const std::vector<uint64_t> before = writers.rounds();
            source.toMeta(meta);
            const std::vector<uint64_t> after = writers.rounds();
            const auto& pos = meta.getSourcePos();
            if (pos[0] != pos[1] || pos[1] != pos[2]) ++torn;
            if (!take(pos[0], positions, before, after)) ++nobodys;
            if (!take(-meta.getSourceGain(), gains, before, after)) ++nobodys;
            (void)source.toStr();
            ++handOvers;
        });
    writers.stop();
    EXPECT_EQ(torn, 0) << "hand-overs that took a position half written";
    EXPECT_EQ(nobodys, 0)
        << "hand-overs that took a position or gain no writer wrote, after every writer had written";
    for (int t = 0; t < kWriters; ++t) {
        EXPECT_EQ(positions[t].missed(), 0u) << "writer " << t << "'s position: " << positions[t].firstMissed();
        EXPECT_EQ(gains[t].missed(), 0u) << "writer " << t << "'s gain: " << gains[t].firstMissed();
    }
    // The targets were not reached before the deadline. The shortfall verdict decides whether that
    // is excused, in which case the test is skipped, or whether it fails.
    if (!enough) {
        std::vector<bool> lagging;
        std::string heard;
        for (const auto& p : positions) {
            lagging.push_back(p.newer() < kHeard);
            // Builds a comma-separated count of fresh positions per writer for the verdict
            // message.
            heard += (heard.empty() ? "" : ", ") + std::to_string(p.newer());
        }
        const tolv::testing::Shortfall verdict =
            watch.shortfall(lagging, handOvers < kHandOvers,
                            "after " + std::to_string(handOvers) + " hand-overs the writers' positions were taken " +
                                "anew in " + heard + " of them, not " + std::to_string(kHeard));
        ASSERT_TRUE(verdict.excused) << verdict.why;
        GTEST_SKIP() << verdict.why;
    }
}

}  // namespace
}  // namespace tavonuma
