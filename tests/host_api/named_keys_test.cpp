// Every named key and feature number of the public header, set on a live object, must land in the field of the
// object's record that its name promises (read back through getProp); a name bound to a wrong number writes a
// neighbouring field instead, or nothing.
#include <engine_api/general/tavonuma_props.h>
#include <engine_api/tavo_numa_engine.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_render.h"

namespace host_api {
namespace {

using namespace tavonuma;

// Chooses which object a case is set on; fresh() maps each kind to the engine calls that make one.
enum class Kind { Listener, Source, Room, Occluder };

// Each test gets its own engine, so objects made by earlier cases of a test stay on that engine
// until the test ends, while a new test starts empty.
class NamedKeys : public ::testing::Test {
protected:
    void SetUp() override {
        // engine_ owns the created engine from here on and releases it through EngineCloser when
        // the fixture is torn down.
        engine_.reset(createEngine(0, 48000, 1024));
        ASSERT_TRUE(engine_);
        // The listener must get id 0, because fresh() and every listener lookup in these tests
        // address it only by that id.
        ASSERT_EQ(engine_->createListener(), 0);
    }
    // A fresh object of the kind, its defaults untouched.
    TavonumaProperty& fresh(Kind kind) {
        // Every call makes a new object, so its record holds the defaults and no value left by an
        // earlier case; objects made before are not removed.
        switch (kind) {
            case Kind::Listener:
                // A listener is replaced rather than added: id 0 is destroyed and made again, and
                // the new one is expected to take id 0 again.
                engine_->destroyListener(0);
                engine_->createListener();
                return *engine_->getListener(0);
            case Kind::Source: return *engine_->getSource(engine_->createSource(1));
            case Kind::Room: return *engine_->getRoom(engine_->createRoom());
            case Kind::Occluder: return *engine_->getOccluder(engine_->createOccluder());
        }
        // Reached only for a value outside the four enumerators; returning listener 0 keeps the
        // function from ending without a value.
        return *engine_->getListener(0);
    }
    // Declared last among the fixture's members, and destroyed with the fixture after each test.
    std::unique_ptr<TavonumaEngine, EngineCloser> engine_;
};

template <class Record>
const Record& record(TavonumaProperty& p) {
    // The caller must name the record type of the object's kind: getProp gives an untyped pointer,
    // and the cast trusts that choice.
    return *static_cast<const Record*>(p.getProp());
}

// A float key, the value set through it and the record field it must reach.
struct FloatKeyCase {
    // Shown by SCOPED_TRACE, so a failure names the key it came from.
    const char* name;
    Kind kind;
    int key;
    // Integral settings such as 2 or BRICK are stored here as floats, because setParam takes the
    // value as a float.
    float value;
    // Reads the target field back as a double, so that integer, enum and float fields compare the
    // same way.
    std::function<double(TavonumaProperty&)> field;
};

template <class Record, class Field>
std::function<double(TavonumaProperty&)> fieldOf(Field Record::*member) {
    // Record and Field are deduced from the member pointer; e.g. fieldOf(&SourceProp::gain) reads
    // the gain of the SourceProp behind getProp.
    return [member](TavonumaProperty& p) { return static_cast<double>(record<Record>(p).*member); };
}
template <class Record, class Field, size_t N>
std::function<double(TavonumaProperty&)> elementOf(Field (Record::*member)[N], size_t i) {
    // Same as fieldOf for one element of an array member; N comes from the array's type, and i
    // must be below it.
    return [member, i](TavonumaProperty& p) { return static_cast<double>((record<Record>(p).*member)[i]); };
}

TEST_F(NamedKeys, EachFloatKeySetsTheFieldItNames) {
    // Wall keys map to material and reflectionRate indices in the order left, right, back, front,
    // floor, ceiling, i.e. 0 to 5.
    const std::vector<FloatKeyCase> cases = {
        {"listener GAIN", Kind::Listener, listener_key::GAIN, -7.5f, fieldOf(&ListenerProp::gain)},
        {"listener HEADSET_MODEL", Kind::Listener, listener_key::HEADSET_MODEL, 2, fieldOf(&ListenerProp::headsetModel)},
        {"listener HRTF_MODEL", Kind::Listener, listener_key::HRTF_MODEL, 1, fieldOf(&ListenerProp::hrtfModel)},
        {"listener RESET", Kind::Listener, listener_key::RESET, 1, fieldOf(&ListenerProp::isReset)},
        {"source CHANNELS", Kind::Source, source_key::CHANNELS, 6, fieldOf(&SourceProp::chNum)},
        {"source OCCLUSION_TYPE", Kind::Source, source_key::OCCLUSION_TYPE, 1, fieldOf(&SourceProp::occType)},
        {"source DECAY_MODE", Kind::Source, source_key::DECAY_MODE, 3, fieldOf(&SourceProp::decayMode)},
        {"source GAIN", Kind::Source, source_key::GAIN, -12.0f, fieldOf(&SourceProp::gain)},
        {"source MIN_DISTANCE", Kind::Source, source_key::MIN_DISTANCE, 0.5f, fieldOf(&SourceProp::minDistance)},
        {"source MAX_DISTANCE", Kind::Source, source_key::MAX_DISTANCE, 40.0f, fieldOf(&SourceProp::maxDistance)},
        {"source MIN_DECAY_VOLUME_DB", Kind::Source, source_key::MIN_DECAY_VOLUME_DB, -60.0f,
         fieldOf(&SourceProp::minDecayVolumeDb)},
        {"source DIRECTIVITY_SHAPE", Kind::Source, source_key::DIRECTIVITY_SHAPE, 0.5f, fieldOf(&SourceProp::shape)},
        {"source DIRECTIVITY_FOCUS", Kind::Source, source_key::DIRECTIVITY_FOCUS, 3.0f, fieldOf(&SourceProp::focus)},
        {"source NEARFIELD_INTENSITY", Kind::Source, source_key::NEARFIELD_INTENSITY, 0.25f,
         fieldOf(&SourceProp::nearInten)},
        {"room PRESET", Kind::Room, room_key::PRESET, 3, fieldOf(&RoomProp::preset)},
        {"room MATERIAL_LEFT", Kind::Room, room_key::MATERIAL_LEFT, BRICK, elementOf(&RoomProp::material, 0)},
        {"room MATERIAL_RIGHT", Kind::Room, room_key::MATERIAL_RIGHT, GLASS, elementOf(&RoomProp::material, 1)},
        {"room MATERIAL_BACK", Kind::Room, room_key::MATERIAL_BACK, WOOD, elementOf(&RoomProp::material, 2)},
        {"room MATERIAL_FRONT", Kind::Room, room_key::MATERIAL_FRONT, CURTAIN, elementOf(&RoomProp::material, 3)},
        {"room MATERIAL_FLOOR", Kind::Room, room_key::MATERIAL_FLOOR, MARBLE, elementOf(&RoomProp::material, 4)},
        {"room MATERIAL_CEILING", Kind::Room, room_key::MATERIAL_CEILING, GYPSUM, elementOf(&RoomProp::material, 5)},
        {"room REFLECTION_RATE_LEFT", Kind::Room, room_key::REFLECTION_RATE_LEFT, 0.1f,
         elementOf(&RoomProp::reflectionRate, 0)},
        {"room REFLECTION_RATE_RIGHT", Kind::Room, room_key::REFLECTION_RATE_RIGHT, 0.2f,
         elementOf(&RoomProp::reflectionRate, 1)},
        {"room REFLECTION_RATE_BACK", Kind::Room, room_key::REFLECTION_RATE_BACK, 0.3f,
         elementOf(&RoomProp::reflectionRate, 2)},
        {"room REFLECTION_RATE_FRONT", Kind::Room, room_key::REFLECTION_RATE_FRONT, 0.4f,
         elementOf(&RoomProp::reflectionRate, 3)},
        {"room REFLECTION_RATE_FLOOR", Kind::Room, room_key::REFLECTION_RATE_FLOOR, 0.5f,
         elementOf(&RoomProp::reflectionRate, 4)},
        {"room REFLECTION_RATE_CEILING", Kind::Room, room_key::REFLECTION_RATE_CEILING, 0.6f,
         elementOf(&RoomProp::reflectionRate, 5)},
        {"room GAIN", Kind::Room, room_key::GAIN, 0.5f, fieldOf(&RoomProp::gain)},
        {"room REFLECTION_LEVEL", Kind::Room, room_key::REFLECTION_LEVEL, 0.7f, fieldOf(&RoomProp::reflectionLevel)},
        {"room REVERB_LEVEL", Kind::Room, room_key::REVERB_LEVEL, -9.0f, fieldOf(&RoomProp::reverbLevel)},
        {"occluder MATERIAL", Kind::Occluder, occluder_key::MATERIAL, BRICK, fieldOf(&OccluderProp::material)},
        {"occluder RHF", Kind::Occluder, occluder_key::RHF, -20.0f, fieldOf(&OccluderProp::rhf)},
        {"occluder LF_RATIO", Kind::Occluder, occluder_key::LF_RATIO, 0.3f, fieldOf(&OccluderProp::lfratio)},
        {"occluder DENSITY", Kind::Occluder, occluder_key::DENSITY, 1.5f, fieldOf(&OccluderProp::density)},
        {"occluder RADIUS", Kind::Occluder, occluder_key::RADIUS, 0.8f, fieldOf(&OccluderProp::radius)},
        {"occluder HEIGHT", Kind::Occluder, occluder_key::HEIGHT, 2.5f, fieldOf(&OccluderProp::height)},
        {"occluder STRATEGY", Kind::Occluder, occluder_key::STRATEGY, 3, fieldOf(&OccluderProp::strategy)},
        {"occluder ANGLE", Kind::Occluder, occluder_key::ANGLE, 15.0f, fieldOf(&OccluderProp::angle)},
        {"occluder TYPE", Kind::Occluder, occluder_key::TYPE, 2, fieldOf(&OccluderProp::type)},
    };
    for (const FloatKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TavonumaProperty& object = fresh(c.kind);
        // If the value equalled the default, a key that wrote a different field would still leave
        // the target field equal to the value and pass.
        ASSERT_NE(c.field(object), c.value) << "the value must differ from the default to show the change";
        object.setParam(c.key, c.value);
        // Both sides are compared as floats within a few units in the last place, so a value such
        // as 0.1f read back through a double still matches.
        EXPECT_FLOAT_EQ(c.field(object), c.value);
    }
}

// Names a feature number and the record flag it is expected to switch.
struct FeatureCase {
    const char* name;
    Kind kind;
    int feature;
    std::function<double(TavonumaProperty&)> flag;
};

TEST_F(NamedKeys, EachFeatureSwitchesTheFlagItNames) {
    const std::vector<FeatureCase> cases = {
        {"listener WATERMARK", Kind::Listener, listener_feature::WATERMARK, fieldOf(&ListenerProp::watermarkEnable)},
        {"source SPATIALIZER", Kind::Source, source_feature::SPATIALIZER, fieldOf(&SourceProp::spatializerEnable)},
        {"source REVERB", Kind::Source, source_feature::REVERB, fieldOf(&SourceProp::reverbEnable)},
        {"source OCCLUSION", Kind::Source, source_feature::OCCLUSION, fieldOf(&SourceProp::occlusionEnable)},
        {"source SOUND_DECAY", Kind::Source, source_feature::SOUND_DECAY, fieldOf(&SourceProp::soundDecayEnable)},
        {"source DIRECTIVITY", Kind::Source, source_feature::DIRECTIVITY,
         fieldOf(&SourceProp::sourceDirectivityEnable)},
        {"source NEARFIELD", Kind::Source, source_feature::NEARFIELD, fieldOf(&SourceProp::nearfieldEnable)},
    };
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TavonumaProperty& object = fresh(c.kind);
        // Disabling first and then enabling checks both directions, whatever the flag's default
        // is.
        object.disableFeature(c.feature);
        EXPECT_EQ(c.flag(object), 0.0);
        object.enableFeature(c.feature);
        // The flag must be exactly 1, not just nonzero.
        EXPECT_EQ(c.flag(object), 1.0);
    }
}

// The block keys take a pointer to six values and must spread them over the walls in the same
// order as the single-wall keys.
TEST_F(NamedKeys, RoomBlockKeysTakeAllSixWalls) {
    TavonumaProperty& room = fresh(Kind::Room);
    uint32_t materials[6] = {CONCRETE, BRICK, GLASS, WOOD, CURTAIN, STEEL};
    float rates[6] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
    // The void* overload of setParam is used; each array holds the six values that are read back.
    room.setParam(room_key::MATERIALS, static_cast<void*>(materials));
    room.setParam(room_key::REFLECTION_RATES, static_cast<void*>(rates));
    for (size_t wall = 0; wall < 6; ++wall) {
        EXPECT_EQ(record<RoomProp>(room).material[wall], materials[wall]) << "wall " << wall;
        EXPECT_EQ(record<RoomProp>(room).reflectionRate[wall], rates[wall]) << "wall " << wall;
    }
}

TEST_F(NamedKeys, SourceCoverTablesTravelWithTheRecordAndAreFilledThroughTheirKeys) {
    TavonumaProperty& source = fresh(Kind::Source);
    int32_t ids[3] = {0, 0, 0};
    float ratios[3] = {0.0f, 0.0f, 0.0f};
    // The copy starts from the object's current record, so only the fields changed below differ
    // from it.
    SourceProp block = record<SourceProp>(source);
    block.gain = -3.0f;
    block.coverRatioSize = 3;
    // The record carries the tables as pointers, and these point at the test's own arrays.
    block.coverRatioId = ids;
    block.coverRatio = ratios;
    // Sets the whole record at once; the gain check below shows it was taken.
    source.setParam(source_key::RECORD, static_cast<void*>(&block));
    EXPECT_EQ(record<SourceProp>(source).gain, -3.0f);

    int32_t newIds[3] = {4, 7, 9};
    float newRatios[3] = {0.25f, 0.5f, 1.0f};
    // The cover-table keys write through the pointers the record carries, so the new values show
    // up in ids and ratios themselves.
    source.setParam(source_key::COVER_RATIO_IDS, static_cast<void*>(newIds));
    source.setParam(source_key::COVER_RATIOS, static_cast<void*>(newRatios));
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(ids[i], newIds[i]);
        EXPECT_EQ(ratios[i], newRatios[i]);
    }
    // The size arrives as a float and is stored as the unsigned count 2.
    source.setParam(source_key::COVER_RATIO_SIZE, 2.0f);
    EXPECT_EQ(record<SourceProp>(source).coverRatioSize, 2u);
}

TEST_F(NamedKeys, RecordKeysTakeWholeRecords) {
    TavonumaProperty& listener = fresh(Kind::Listener);
    // Built from its default constructor rather than copied from the object, so every field not
    // set here takes ListenerProp's defaults.
    ListenerProp lp;
    lp.watermarkEnable = 1;
    lp.watermarkString = "HELLO42";
    listener.setParam(listener_key::RECORD, static_cast<void*>(&lp));
    EXPECT_EQ(record<ListenerProp>(listener).watermarkString, "HELLO42");

    TavonumaProperty& room = fresh(Kind::Room);
    // A copy of the current record, so reverbLevel is the only change handed over.
    RoomProp rp = record<RoomProp>(room);
    rp.reverbLevel = -4.0f;
    room.setParam(room_key::RECORD, static_cast<void*>(&rp));
    EXPECT_EQ(record<RoomProp>(room).reverbLevel, -4.0f);

    TavonumaProperty& occluder = fresh(Kind::Occluder);
    // Copied the same way as the room record, so radius is the only change.
    OccluderProp op = record<OccluderProp>(occluder);
    op.radius = 1.25f;
    occluder.setParam(occluder_key::RECORD, static_cast<void*>(&op));
    EXPECT_EQ(record<OccluderProp>(occluder).radius, 1.25f);
}

// The record's bytes, to show that a call changed nothing at all.
template <class Record>
std::vector<unsigned char> bytesOf(TavonumaProperty& p) {
    // Reads the record through getProp as raw bytes, so padding and pointer values count too; the
    // memory those pointers point to does not.
    const auto* begin = static_cast<const unsigned char*>(p.getProp());
    // The caller's Record must match the object's kind, or the copy covers the wrong length.
    return {begin, begin + sizeof(Record)};
}

// Checks that a number with no key or feature behind it, set or enabled, leaves every byte of the
// record as it was.
TEST_F(NamedKeys, NumbersNoObjectNamesAreIgnored) {
    struct Case {
        const char* name;
        Kind kind;
        int key;
    };
    // The listener has no key 3; no object has keys past its table.
    for (const Case& c : {Case{"listener 3", Kind::Listener, 3}, Case{"listener 5", Kind::Listener, 5},
                          Case{"source 13", Kind::Source, 13}, Case{"source -2", Kind::Source, -2},
                          Case{"room 18", Kind::Room, 18}, Case{"occluder 9", Kind::Occluder, 9}}) {
        SCOPED_TRACE(c.name);
        TavonumaProperty& object = fresh(c.kind);
        // Chooses the record type from the kind, so that each snapshot copies the size of that
        // object's record.
        const auto snapshot = [&] {
            switch (c.kind) {
                case Kind::Listener: return bytesOf<ListenerProp>(object);
                case Kind::Source: return bytesOf<SourceProp>(object);
                case Kind::Room: return bytesOf<RoomProp>(object);
                case Kind::Occluder: return bytesOf<OccluderProp>(object);
            }
            // Reached only for a value outside the four kinds; the empty vector keeps the lambda's
            // return type one type.
            return std::vector<unsigned char>{};
        };
        const auto before = snapshot();
        // Any value would do here, since no field may change at all.
        object.setParam(c.key, 1.0f);
        // The same number is also used as a feature number, so one case checks both calls.
        object.enableFeature(c.key);
        EXPECT_EQ(snapshot(), before);
    }
}

}  // namespace
}  // namespace host_api
