/*
 * Writes the four parameter records as indented text for the call log. Each operator prints a
 * header line and then one field or group per line. Arrays go through printVector, and 0/1 flags
 * go through flag, which prints them as true/false. The stream is returned so calls can be
 * chained.
 */
#include "engine_api/general/tavonuma_props.h"

#include <cstddef>

namespace tavonuma {
namespace {

// One line "<label>[x, y, ...]".
template <size_t N>
void printVector(std::ostream& os, const char* label, const float (&v)[N]) {
    // N comes from the array's own type, so callers pass no length; e.g. a 3-float pos prints "[x,
    // y, z]" on one line.
    os << label << "[";
    for (size_t i = 0; i < N; ++i) {
        // A separator goes before every element except the first, so nothing trails the last one.
        if (i != 0) os << ", ";
        os << v[i];
    }
    os << "]" << std::endl;
}

// Any non-zero value prints as true. std::boolalpha stays set on the stream afterwards, so later
// bool output on it also prints as words.
std::ostream& flag(std::ostream& os, uint32_t value) { return os << std::boolalpha << (value != 0); }

// The order matches the Wall enum (LEFT = 0 … CEILING = 5), so index w names material[w] and
// reflectionRate[w].
const char* const kWallNames[6] = {"Left", "Right", "Back", "Front", "Floor", "Ceiling"};

}  // namespace

std::ostream& operator<<(std::ostream& os, const ListenerProp& prop) {
    os << "Listener: " << std::endl;
    os << "\tgain: " << prop.gain << std::endl;
    printVector(os, "\tpos: ", prop.pos);
    printVector(os, "\trot: ", prop.rot);
    os << "\thrtfModel=" << prop.hrtfModel << std::endl;
    os << "\theadsetModel=" << prop.headsetModel << std::endl;
    // The listener block ends on the flag with no line break, unlike the other records.
    os << "\twatermark: enable=";
    return flag(os, prop.watermarkEnable);
}

std::ostream& operator<<(std::ostream& os, const OccluderProp& prop) {
    os << "Occluder: " << prop.id << std::endl;
    printVector(os, "\tpos: ", prop.pos);
    printVector(os, "\trot: ", prop.rot);
    printVector(os, "\tsize: ", prop.size);
    os << "\tmaterial=" << prop.material << std::endl;
    os << "\trhf=" << prop.rhf << std::endl;
    os << "\tlfratio=" << prop.lfratio << std::endl;
    os << "\tdensity=" << prop.density << std::endl;
    os << "\tradius=" << prop.radius << std::endl;
    os << "\theight=" << prop.height << std::endl;
    os << "\ttype=" << prop.type << std::endl;
    os << "\tstrategy=" << prop.strategy << std::endl;
    os << "\tangle=" << prop.angle << std::endl;
    return os;
}

std::ostream& operator<<(std::ostream& os, const RoomProp& prop) {
    os << "Room: " << prop.id << std::endl;
    printVector(os, "\tpos: ", prop.pos);
    printVector(os, "\trot: ", prop.rot);
    printVector(os, "\tsize: ", prop.size);
    os << "\tpreset=" << prop.preset << std::endl;
    os << "\tgain=" << prop.gain << std::endl;
    os << "\treflectionLevel=" << prop.reflectionLevel << std::endl;
    os << "\treverbLevel=" << prop.reverbLevel << std::endl;
    // Each wall gets its own line, e.g. "materialFloor=" for w = 4.
    for (size_t w = 0; w < 6; ++w) os << "\tmaterial" << kWallNames[w] << "=" << prop.material[w] << std::endl;
    for (size_t w = 0; w < 6; ++w)
        os << "\treflectionRate" << kWallNames[w] << "=" << prop.reflectionRate[w] << std::endl;
    return os;
}

std::ostream& operator<<(std::ostream& os, const SourceProp& prop) {
    os << "Source: " << prop.sourceId << std::endl;
    os << "\tchNum: " << prop.chNum << std::endl;
    os << "\tgain: " << prop.gain << std::endl;
    printVector(os, "\tpos: ", prop.srcPos);
    printVector(os, "\trot: ", prop.srcRot);
    os << "\tspatializer: enable=";
    flag(os, prop.spatializerEnable) << std::endl;
    os << "\treverb: enable=";
    // The reverb and occlusion flags share one line, separated by a tab.
    flag(os, prop.reverbEnable) << "\tocclusion: enable=";
    flag(os, prop.occlusionEnable) << ", occType=" << prop.occType << std::endl;
    os << "\tnearfield: enable=";
    flag(os, prop.nearfieldEnable) << std::endl;
    os << "\tnearfield intensity: " << prop.nearInten << std::endl;
    os << "\tsoundDecay: enable=";
    // All the distance-decay settings print on a single line after the enable flag.
    flag(os, prop.soundDecayEnable) << ", mode" << prop.decayMode << ", minDistance: " << prop.minDistance
                                    << ", maxDistance: " << prop.maxDistance
                                    << ", minDecayVolumeDb: " << prop.minDecayVolumeDb << std::endl;
    os << "\tsourceDirectivity: enable=";
    flag(os, prop.sourceDirectivityEnable) << ", shape:" << prop.shape << ", focus:" << prop.focus << std::endl;
    return os;
}

}  // namespace tavonuma
