#include "scene.h"

#include <engine_api/general/material.h>
#include <engine_api/general/tavonuma_props.h>
#include <engine_api/tavonuma_keys.h>

#include <cmath>
#include <numbers>

namespace scene {
namespace {

using tavonuma::TavonumaProperty;

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Feature numbers of a source (enableFeature / disableFeature).
enum SourceFeature : int {
    SPATIALIZER = 0,
    REVERB = 1,
    OCCLUSION = 2,
    DISTANCE_DECAY = 3,
    DIRECTIVITY = 4,
    NEARFIELD = 5,
};
// Float parameter keys (setParam(key, value)).
constexpr int kSourceGainDb = 3;
constexpr int kSourceDirectivityShape = 10;
constexpr int kRoomPreset = 0;
constexpr int kRoomReverbLevelDb = 17;
constexpr int kRoomMaterialsBlock = 1;
constexpr uint32_t kUserDefinedRoom = 5;
constexpr int kOccluderMaterial = 0;
constexpr int kOccluderDensity = 3;
constexpr int kOccluderStrategy = 6;
constexpr int kOccluderType = 8;
constexpr float kBoxOccluder = 1.0f;
constexpr float kProjectedCoverage = 3.0f;

// Per source: its level in dB before the distance decay, and the features it uses beside the spatializer.
struct SourceSetup {
    float gainDb;
    bool spatializer;
    bool occlusion;
    bool directivity;
    bool nearfield;
};
constexpr std::array<SourceSetup, Scene::kSourceCount> kSetups = {{
    {12.0f, true, true, true, false},    // voice, behind the wall
    {-10.0f, true, false, false, true},  // arpeggio, past the face
    {4.0f, false, false, false, false},  // drums, not spatialised
    {-1.0f, true, false, false, false},  // bass, circling
}};

}  // namespace

const std::array<const char*, Scene::kSourceCount> Scene::kSourceNames = {"voice", "arpeggio", "drums", "bass"};

// The decoder reads ten seconds from five seconds before a recording's largest signed sample: were that sample in
// the scene's last five seconds, the excerpt would be cut short by the end. So the scene's last five seconds are a
// lead-out, 12 dB down, that cannot hold it. Measured at every rate (300 s each, one frame length per rate and 16384
// at 8 and 48 kHz), the scene's signed peak per second lies between -11.3 and -0.3 dBFS at full gain, the limiter
// (threshold 0.92, clip 0.97) hardly ever acting; rendered 12 dB down throughout, it peaks at -12.3 dBFS at most.
// So the lead-out stays under the quietest second of the scene at full gain, and under what comes before the
// lead-out, which holds at least the scene's first two seconds (-8.4 dBFS or more at every rate). The watermark
// writer passes over a frame for quietness only below -74 dBFS: texts of the longest length are found in ten-second
// scenes, whose excerpt holds five seconds of lead-out. The engine ramps a new master gain across the block it is
// set for, so the lead-out's gain is set one block before the frames that must be lowered (leadOutBlock). A loud
// --source can put its loudest sample anywhere: main.cpp checks the recording before asking the decoder.
const float Scene::kLeadOutGainDb = -12.0f;

size_t Scene::leadOutBlock(size_t blocks, uint32_t frames, uint64_t leadFrames) {
    const uint64_t total = static_cast<uint64_t>(blocks) * frames;
    if (total < leadFrames + 1) return 0;
    const uint64_t before = total - leadFrames - 1;  // frames before the ones that must be lowered
    return before / frames == 0 ? 0 : static_cast<size_t>(before / frames - 1);
}

void Scene::startLeadOut() { engine_.getListener(0)->setParam(tavonuma::listener_key::GAIN, kLeadOutGainDb); }

// Axes of the engine's world: +z ahead of a listener with the identity rotation, -x to its left, +y up.
Position Scene::pathPosition(size_t source, double t) {
    switch (source) {
        case 0:  // to and fro behind the wall, 3.5 m back, one crossing every 7 s
            return {static_cast<float>(3.5 * std::sin(kTwoPi * t / 14.0)), 0.2f, -3.5f};
        case 1:  // from 4 m on the left to 4 m on the right and back, passing 0.3 m ahead of the face
            return {static_cast<float>(-4.0 * std::cos(kTwoPi * t / 10.0)), 0.0f, 0.3f};
        case 2:  // 3 m ahead, drifting 2 m to each side
            return {static_cast<float>(2.0 * std::sin(kTwoPi * t / 20.0)), 0.5f, 3.0f};
        default:  // a circle of 2.5 m around the listener, one turn every 16 s, starting on the right
            return {static_cast<float>(2.5 * std::cos(kTwoPi * t / 16.0)), -0.3f,
                    static_cast<float>(2.5 * std::sin(kTwoPi * t / 16.0))};
    }
}

std::unique_ptr<Scene> Scene::build(tavonuma::TavonumaEngine& engine, const std::string& watermarkText,
                                    std::array<std::unique_ptr<SignalGenerator>, kSourceCount> signals,
                                    std::string& error) {
    const uint32_t rate = engine.getSamplingRate();
    std::unique_ptr<Scene> scene(new Scene(engine));

    // The listener at the origin, facing +z, carrying the watermark text.
    if (engine.createListener() != 0) {
        error = "the engine refused the listener";
        return nullptr;
    }
    tavonuma::ListenerProp listener;
    listener.gain = 0.0f;  // master gain in dB: unity; the sources' own gains leave the mix its headroom
    listener.watermarkEnable = 1;
    listener.watermarkString = watermarkText;
    engine.getListener(0)->setParam(-1, &listener);

    // A room of 10 x 3.6 x 9 m around the listener, its reverb derived from its walls: gypsum and glass at the
    // sides, brick at the back, a curtain ahead, a wooden floor and a cork ceiling.
    const int roomId = engine.createRoom();
    TavonumaProperty* room = roomId < 0 ? nullptr : engine.getRoom(roomId);
    if (room == nullptr) {
        error = "the engine refused the room";
        return nullptr;
    }
    room->setPosition(0.0f, 0.8f, 0.0f);
    room->setSize(10.0f, 3.6f, 9.0f);
    room->setParam(kRoomPreset, static_cast<float>(kUserDefinedRoom));
    uint32_t walls[6] = {tavonuma::GYPSUM,  tavonuma::GLASS, tavonuma::BRICK,
                         tavonuma::CURTAIN, tavonuma::WOOD,  tavonuma::CORK_BOARD__CONCRETE};
    room->setParam(kRoomMaterialsBlock, walls);
    room->setParam(kRoomReverbLevelDb, -4.0f);

    // A brick wall of 2.4 x 3 m, 25 cm thick, 1.8 m behind the listener: between it and the voice's path.
    const int occluderId = engine.createOccluder();
    TavonumaProperty* wall = occluderId < 0 ? nullptr : engine.getOccluder(occluderId);
    if (wall == nullptr) {
        error = "the engine refused the occluder";
        return nullptr;
    }
    wall->setPosition(0.0f, 0.5f, -1.8f);
    wall->setSize(2.4f, 3.0f, 0.25f);
    wall->setParam(kOccluderType, kBoxOccluder);
    wall->setParam(kOccluderStrategy, kProjectedCoverage);
    wall->setParam(kOccluderMaterial, static_cast<float>(tavonuma::BRICK));
    wall->setParam(kOccluderDensity, 1.5f);

    using Maker = std::unique_ptr<SignalGenerator> (*)(uint32_t);
    const Maker makers[kSourceCount] = {makeVoice, makePluckedArpeggio, makeDrums, makeBass};
    for (size_t i = 0; i < kSourceCount; ++i) {
        Source& s = scene->sources_[i];
        s.signal = signals[i] ? std::move(signals[i]) : makers[i](rate);
        s.id = engine.createSource(s.signal->channels());
        s.handle = s.id < 0 ? nullptr : engine.getSource(s.id);
        if (s.handle == nullptr) {
            error = std::string("the engine refused the source ") + kSourceNames[i];
            return nullptr;
        }
        const SourceSetup& setup = kSetups[i];
        s.handle->setParam(kSourceGainDb, setup.gainDb);
        s.handle->setRotation(0.0f, 0.0f, 0.0f, 1.0f);  // facing +z: the voice faces the listener
        const Position p = pathPosition(i, 0.0);
        s.handle->setPosition(p.x, p.y, p.z);
        s.handle->enableFeature(REVERB);
        s.handle->enableFeature(DISTANCE_DECAY);
        if (!setup.spatializer) s.handle->disableFeature(SPATIALIZER);
        if (setup.occlusion) s.handle->enableFeature(OCCLUSION);
        if (setup.nearfield) s.handle->enableFeature(NEARFIELD);
        if (setup.directivity) {
            s.handle->enableFeature(DIRECTIVITY);
            s.handle->setParam(kSourceDirectivityShape, 0.6f);
        }
    }
    return scene;
}

void Scene::prepareBlock(uint32_t frames) {
    for (Source& s : sources_) {
        s.block.resize(static_cast<size_t>(frames) * s.signal->channels());
        s.signal->render(s.block.data(), frames);
    }
}

void Scene::handOver(double seconds, uint32_t frames) {
    for (size_t i = 0; i < kSourceCount; ++i) {
        Source& s = sources_[i];
        const Position p = pathPosition(i, seconds);
        s.handle->setPosition(p.x, p.y, p.z);
        engine_.fillInputData(s.id, s.block.data(), frames, s.signal->channels());
        engine_.updateSourceCount(s.id);
    }
}

}  // namespace scene
