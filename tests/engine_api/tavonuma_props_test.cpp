/*
 * Checks that each property record's stream output matches a fixed text layout, both for defaults
 * and for fields a test sets, and that the material and face enums keep their numbers. Each test
 * builds one record, sets a few fields, and compares the whole printed text through the print
 * helper.
 */
#include "engine_api/general/tavonuma_props.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavonuma {
namespace {

// Works for any record that has an operator<<. Comparing the whole string catches changes to field
// order, tabs, separators and the trailing newline.
template <class Record>
std::string print(const Record& r) {
    std::ostringstream os;
    os << r;
    return os.str();
}

TEST(TavonumaProps, NewSourcePrintsItsDefaults) {
    SourceProp source;
    source.sourceId = 3;
    // Only sourceId is set, so the rest is the defaults: unset position and rotation print as
    // 3.40282e+38 in every component, and gain prints as -96.
    EXPECT_EQ(print(source),
              "Source: 3\n"
              "\tchNum: 2\n"
              "\tgain: -96\n"
              "\tpos: [3.40282e+38, 3.40282e+38, 3.40282e+38]\n"
              "\trot: [3.40282e+38, 3.40282e+38, 3.40282e+38, 3.40282e+38]\n"
              "\tspatializer: enable=true\n"
              "\treverb: enable=false\tocclusion: enable=false, occType=0\n"
              "\tnearfield: enable=false\n"
              "\tnearfield intensity: 1\n"
              "\tsoundDecay: enable=false, mode0, minDistance: 100, maxDistance: 1000, minDecayVolumeDb: -96\n"
              "\tsourceDirectivity: enable=false, shape:0, focus:1\n");
}

TEST(TavonumaProps, ListenerTextEndsWithTheWatermarkFlagAndNoNewline) {
    ListenerProp listener;
    listener.gain = -3.5f;
    // A watermarkEnable of 7 prints as enable=true. The listener text also has no trailing
    // newline, unlike the other records.
    listener.watermarkEnable = 7;
    EXPECT_EQ(print(listener),
              "Listener: \n"
              "\tgain: -3.5\n"
              "\tpos: [0, 0, 0]\n"
              "\trot: [0, 0, 0, 1]\n"
              "\thrtfModel=0\n"
              "\theadsetModel=0\n"
              "\twatermark: enable=true");
}

TEST(TavonumaProps, RoomAndOccluderPrintEveryShownField) {
    RoomProp room;
    room.id = 2;
    // Setting GLASS on CEILING shows up as materialCeiling=5. The other reflection rates keep
    // their default of 1.
    room.material[CEILING] = GLASS;
    room.reflectionRate[LEFT] = 0.25f;
    EXPECT_EQ(print(room),
              "Room: 2\n\tpos: [0, 0, 0]\n\trot: [0, 0, 0, 1]\n\tsize: [1, 1, 1]\n"
              "\tpreset=0\n\tgain=1\n\treflectionLevel=0\n\treverbLevel=0\n"
              "\tmaterialLeft=0\n\tmaterialRight=0\n\tmaterialBack=0\n\tmaterialFront=0\n\tmaterialFloor=0\n"
              "\tmaterialCeiling=5\n"
              "\treflectionRateLeft=0.25\n\treflectionRateRight=1\n\treflectionRateBack=1\n"
              "\treflectionRateFront=1\n\treflectionRateFloor=1\n\treflectionRateCeiling=1\n");

    OccluderProp occ;
    occ.id = 4;
    occ.type = 2;
    occ.angle = 12.5f;
    EXPECT_EQ(print(occ),
              "Occluder: 4\n\tpos: [0, 0, 0]\n\trot: [0, 0, 0, 1]\n\tsize: [0, 0, 0]\n\tmaterial=0\n"
              "\trhf=0\n\tlfratio=0\n\tdensity=0\n\tradius=0\n\theight=0\n"
              "\ttype=2\n\tstrategy=0\n\tangle=12.5\n");
}

TEST(TavonumaProps, MaterialNamesKeepTheirTableValues) {
    // Pins these enumerators to their numbers, so inserting or reordering entries in the tables
    // fails here.
    EXPECT_EQ(PLASTER_ABSORBER__GYSPUM, 15u);
    EXPECT_EQ(GLAZED_TILE__GYPSUM, 51u);
    EXPECT_EQ(USER_DEFINE, 52u);
    EXPECT_EQ(CEILING, 5u);
}

}  // namespace
}  // namespace tavonuma
