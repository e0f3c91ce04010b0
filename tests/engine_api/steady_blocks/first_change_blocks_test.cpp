// Every change a host can make through the public interface, each made for the first time in an engine that is
// already running: every key and feature of the listener, a source, a room and an occluder, whole records with the
// cover-ratio tables, the watermark switched on, off and to another text, and every kind of object created and
// destroyed. Whatever the change, the audio calls (fillInputData, updateSourceCount, getEngineOut) make no heap call
// in the blocks that follow it; what a change needs was made before, or by the call that made it. The host's own
// calls (creating, destroying, setting) are not counted.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api/tavonuma_keys.h"
#include "output_watch.h"
#include "page_faults.h"
#include "scene_parts.h"

namespace tavonuma {
namespace {

// A listener at the origin, a wall on each side of it 2 m away, and three sources: one ahead behind the front wall,
// one to the left behind the left wall, one close to the head. Everything starts as a new object starts (the
// sources with their gain and distances set), and no room is there yet, so that each change in the table is the
// first of its kind. The host moves the sources a little every block and gives every sounding source its frame and
// tick.
class FirstChangeScene {
public:
    static constexpr size_t kTableSize = 4;

    FirstChangeScene(int type, uint32_t frameLen)
        : engine_(createEngine(type, 48000, frameLen)), frameLen_(frameLen), out_(2 * size_t{frameLen}) {
        if (!engine_) return;
        engine_->createListener();
        for (size_t side = 0; side < 4; ++side) walls.push_back(testing::buildWall(*engine_, side));
        for (int i = 0; i < 5; ++i) signals_.push_back(testing::sceneSignal(i, frameLen));
        addSource(0.0f, 3.0f);   // ahead, behind the front wall
        addSource(-3.0f, 0.0f);  // left, behind the left wall
        addSource(0.3f, 0.2f);   // close to the head
    }
    ~FirstChangeScene() { destroyEngine(&engine_); }
    FirstChangeScene(const FirstChangeScene&) = delete;
    FirstChangeScene& operator=(const FirstChangeScene&) = delete;

    bool ok() const { return engine_ != nullptr && voices_.size() == 3; }
    TavonumaEngine& engine() { return *engine_; }
    TavonumaProperty& listener() { return *engine_->getListener(0); }
    TavonumaProperty& room() { return *engine_->getRoom(room_); }
    // The room around the listener, 24 x 8 x 24 m, with the sources in it.
    void buildRoom() {
        room_ = engine_->createRoom();
        room().setSize(24.0f, 8.0f, 24.0f);
    }
    TavonumaProperty& wall() { return *engine_->getOccluder(walls[0]); }
    // The scene's `index`-th source that is still there.
    TavonumaProperty& source(size_t index) { return *engine_->getSource(voices_[index].id); }
    size_t sourceCount() const { return voices_.size(); }

    // A new sounding source around (x, z), gain -6 dB, distances for a room of a few metres; returns its index.
    size_t addSource(float x, float z) {
        const int id = engine_->createSource(1);
        TavonumaProperty& s = *engine_->getSource(id);
        s.setParam(source_key::GAIN, -6.0f);
        s.setParam(source_key::MIN_DISTANCE, 1.0f);
        s.setParam(source_key::MAX_DISTANCE, 60.0f);
        voices_.push_back({id, x, z, true});
        place(voices_.back());
        return voices_.size() - 1;
    }
    void destroySource(size_t index) {
        engine_->destroySource(voices_[index].id);
        voices_.erase(voices_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // From the next block on the source gets no frame and no tick (it is set aside), or gets them again.
    void play(size_t index, bool playing) { voices_[index].playing = playing; }

    // Host-owned cover-ratio tables of source 1, handed over with its record.
    std::array<int32_t, kTableSize> coverIds{};
    std::array<float, kTableSize> coverRatios{};
    std::vector<int> walls;
    int extraRoom = -1;
    int extraOccluder = -1;

    // One block: the host moves its sources (not counted), then hands in their frames, ticks them and takes the
    // output. `call` runs each audio call (call(f) runs f once), so that a test can count around each one.
    template <class Call>
    void block(Call&& call) {
        ++block_;
        for (auto& voice : voices_) place(voice);
        for (const auto& voice : voices_) {
            if (!voice.playing) continue;
            const auto& x = signals_[static_cast<size_t>(voice.id) % signals_.size()];
            const float* frame = x.data() + (block_ * 97) % (x.size() - frameLen_);
            call([&] { engine_->fillInputData(voice.id, frame, frameLen_, 1); });
            call([&] { engine_->updateSourceCount(voice.id); });
        }
        call([&] { engine_->getEngineOut(out_.data(), static_cast<int>(frameLen_)); });
        heard.add(out_);
    }
    // One block; returns the heap calls of its audio calls.
    tolv::testing::HeapCalls block() {
        tolv::testing::HeapCalls made;
        block([&made](auto&& call) { made += tolv::testing::heapCallsDuring(call); });
        return made;
    }

    tolv::testing::OutputWatch heard;

private:
    struct Voice {
        int id;
        float x, z;
        bool playing;
    };
    // A small circle around the voice's place, a step per block.
    void place(const Voice& voice) {
        const double a = 0.05 * static_cast<double>(block_) + voice.id;
        engine_->getSource(voice.id)->setPosition(voice.x + static_cast<float>(0.05 * std::sin(a)), 0.0f,
                                                  voice.z + static_cast<float>(0.05 * std::cos(a)));
    }

    TavonumaEngine* engine_;
    uint32_t frameLen_;
    int room_ = -1;
    std::vector<Voice> voices_;
    std::vector<std::vector<float>> signals_;
    std::vector<float> out_;
    size_t block_ = 0;
};

using Scene = FirstChangeScene;

ListenerProp listenerRecord(float gain, uint32_t watermarkEnable, const std::string& text) {
    ListenerProp record;
    record.gain = gain;
    record.hrtfModel = 1;
    record.headsetModel = 2;
    record.watermarkEnable = watermarkEnable;
    record.watermarkString = text;
    return record;
}

void setListenerRecord(Scene& s, float gain, uint32_t watermarkEnable, const std::string& text) {
    ListenerProp record = listenerRecord(gain, watermarkEnable, text);
    s.listener().setParam(listener_key::RECORD, &record);
}

struct Row {
    const char* what;
    void (*change)(Scene&);
};

// The changes in the order they are made. Some rely on the ones before (a room's keys are heard once a source
// sends to it); each is the first change of its kind in the engine.
const Row kRows[] = {
    // The engine's own first blocks: createEngine made the listener's side of the chain.
    {"nothing changed, the engine's first blocks", [](Scene&) {}},

    // ---- the listener ----
    {"listener gain", [](Scene& s) { s.listener().setParam(listener_key::GAIN, -3.0f); }},
    {"listener headset model HASK", [](Scene& s) { s.listener().setParam(listener_key::HEADSET_MODEL, 1.0f); }},
    {"listener headset model PELO", [](Scene& s) { s.listener().setParam(listener_key::HEADSET_MODEL, 2.0f); }},
    {"listener headset model RUND", [](Scene& s) { s.listener().setParam(listener_key::HEADSET_MODEL, 3.0f); }},
    {"listener headset model none", [](Scene& s) { s.listener().setParam(listener_key::HEADSET_MODEL, 0.0f); }},
    {"listener lossless HRTF set", [](Scene& s) { s.listener().setParam(listener_key::HRTF_MODEL, 1.0f); }},
    {"listener measured HRTF set", [](Scene& s) { s.listener().setParam(listener_key::HRTF_MODEL, 0.0f); }},
    {"listener decoder reset requested", [](Scene& s) { s.listener().setParam(listener_key::RESET, 1.0f); }},
    {"listener decoder reset withdrawn", [](Scene& s) { s.listener().setParam(listener_key::RESET, 0.0f); }},
    {"listener moved", [](Scene& s) { s.listener().setPosition(0.2f, 0.0f, -0.1f); }},
    {"listener turned", [](Scene& s) { s.listener().setRotation(0.0f, 0.3826834f, 0.0f, 0.9238795f); }},
    {"listener record without watermark", [](Scene& s) { setListenerRecord(s, -1.0f, 0, ""); }},
    {"watermark text given, mark still off", [](Scene& s) { setListenerRecord(s, -1.0f, 0, "ZENTARO7"); }},
    {"watermark switched on", [](Scene& s) { s.listener().enableFeature(listener_feature::WATERMARK); }},
    {"watermark switched to another text", [](Scene& s) { setListenerRecord(s, -1.0f, 1, "LICENCE42"); }},
    {"watermark text in lower case", [](Scene& s) { setListenerRecord(s, -1.0f, 1, "licence42"); }},
    {"watermark text of the longest length", [](Scene& s) { setListenerRecord(s, -1.0f, 1, "ABCDEFGHIJK"); }},
    {"watermark text too long for the rate", [](Scene& s) { setListenerRecord(s, -1.0f, 1, "ABCDEFGHIJKL"); }},
    {"watermark text of 300 characters",
     [](Scene& s) { setListenerRecord(s, -1.0f, 1, std::string(300, 'Q')); }},
    {"watermark text with an invalid character", [](Scene& s) { setListenerRecord(s, -1.0f, 1, "AB-12"); }},
    {"watermark back to a short text", [](Scene& s) { setListenerRecord(s, -1.0f, 1, "Z1"); }},
    {"watermark switched off", [](Scene& s) { s.listener().disableFeature(listener_feature::WATERMARK); }},
    {"watermark switched on through the record", [](Scene& s) { setListenerRecord(s, -1.0f, 1, "HOST9"); }},

    // ---- the first room, and the first reverb ----
    {"source reverb send on, no room yet", [](Scene& s) { s.source(0).enableFeature(source_feature::REVERB); }},
    {"room created around the listener and a source whose reverb is on", [](Scene& s) { s.buildRoom(); }},
    {"listener walks out of its room", [](Scene& s) { s.listener().setPosition(40.0f, 0.0f, 0.0f); }},
    {"listener back in its room", [](Scene& s) { s.listener().setPosition(0.0f, 0.0f, 0.0f); }},
    {"source reverb send off", [](Scene& s) { s.source(0).disableFeature(source_feature::REVERB); }},

    // ---- a source: keys ----
    {"source channel count", [](Scene& s) { s.source(0).setParam(source_key::CHANNELS, 1.0f); }},
    {"source gain", [](Scene& s) { s.source(0).setParam(source_key::GAIN, -9.0f); }},
    {"source moved", [](Scene& s) { s.source(2).setPosition(0.4f, 0.1f, 0.1f); }},
    {"source turned", [](Scene& s) { s.source(0).setRotation(0.0f, 1.0f, 0.0f, 0.0f); }},
    {"source decay law line", [](Scene& s) { s.source(0).setParam(source_key::DECAY_MODE, 1.0f); }},
    {"source minimum distance", [](Scene& s) { s.source(0).setParam(source_key::MIN_DISTANCE, 0.5f); }},
    {"source maximum distance", [](Scene& s) { s.source(0).setParam(source_key::MAX_DISTANCE, 20.0f); }},
    {"source decay floor", [](Scene& s) { s.source(0).setParam(source_key::MIN_DECAY_VOLUME_DB, -60.0f); }},
    {"source occlusion kind plain gain", [](Scene& s) { s.source(0).setParam(source_key::OCCLUSION_TYPE, 1.0f); }},
    {"source directivity shape", [](Scene& s) { s.source(0).setParam(source_key::DIRECTIVITY_SHAPE, 0.5f); }},
    {"source directivity focus", [](Scene& s) { s.source(0).setParam(source_key::DIRECTIVITY_FOCUS, 2.0f); }},
    {"source near-field intensity", [](Scene& s) { s.source(2).setParam(source_key::NEARFIELD_INTENSITY, 2.0f); }},

    // ---- a source: features, each switched on for the first time ----
    {"source occlusion on", [](Scene& s) { s.source(0).enableFeature(source_feature::OCCLUSION); }},
    {"source occlusion kind frequency-dependent",
     [](Scene& s) { s.source(0).setParam(source_key::OCCLUSION_TYPE, 0.0f); }},
    {"source occlusion kind plain gain while occluded",
     [](Scene& s) { s.source(0).setParam(source_key::OCCLUSION_TYPE, 1.0f); }},
    {"source distance decay on", [](Scene& s) { s.source(0).enableFeature(source_feature::SOUND_DECAY); }},
    {"source decay law linear", [](Scene& s) { s.source(0).setParam(source_key::DECAY_MODE, 2.0f); }},
    {"source decay law constant", [](Scene& s) { s.source(0).setParam(source_key::DECAY_MODE, 3.0f); }},
    {"source directivity on", [](Scene& s) { s.source(0).enableFeature(source_feature::DIRECTIVITY); }},
    {"source near field on", [](Scene& s) { s.source(2).enableFeature(source_feature::NEARFIELD); }},
    {"source spatializer off", [](Scene& s) { s.source(1).disableFeature(source_feature::SPATIALIZER); }},
    {"source spatializer on", [](Scene& s) { s.source(1).enableFeature(source_feature::SPATIALIZER); }},
    {"source reverb send on", [](Scene& s) { s.source(0).enableFeature(source_feature::REVERB); }},

    // ---- a source: whole records and the cover-ratio tables ----
    {"source record with cover-ratio tables",
     [](Scene& s) {
         s.coverIds = {s.walls[3], s.walls[0], 12345, -1};
         s.coverRatios = {0.5f, 0.25f, 1.0f, 0.0f};
         SourceProp record;
         record.occlusionEnable = 1;
         record.reverbEnable = 1;
         record.gain = -6.0f;
         record.minDistance = 1.0f;
         record.maxDistance = 60.0f;
         record.srcPos[0] = -3.0f;
         record.srcPos[1] = 0.0f;
         record.srcPos[2] = 0.0f;
         record.coverRatioSize = static_cast<uint32_t>(Scene::kTableSize);
         record.coverRatioId = s.coverIds.data();
         record.coverRatio = s.coverRatios.data();
         s.source(1).setParam(source_key::RECORD, &record);
     }},
    {"occluder coverage from the tables", [](Scene& s) { s.wall().setParam(occluder_key::TYPE, 3.0f); }},
    {"source cover-ratio count", [](Scene& s) { s.source(1).setParam(source_key::COVER_RATIO_SIZE, 2.0f); }},
    {"source cover-ratio ids",
     [](Scene& s) {
         int32_t ids[Scene::kTableSize] = {s.walls[0], s.walls[3], 0, 0};
         s.source(1).setParam(source_key::COVER_RATIO_IDS, ids);
     }},
    {"source cover ratios",
     [](Scene& s) {
         float ratios[Scene::kTableSize] = {0.75f, -1.0f, 0.0f, 0.0f};
         s.source(1).setParam(source_key::COVER_RATIOS, ratios);
     }},
    {"source set aside", [](Scene& s) { s.play(1, false); }},
    {"source back from aside", [](Scene& s) { s.play(1, true); }},

    // ---- the room, while sources send to it ----
    {"room preset bathroom", [](Scene& s) { s.room().setParam(room_key::PRESET, 1.0f); }},
    {"room preset living room", [](Scene& s) { s.room().setParam(room_key::PRESET, 2.0f); }},
    {"room preset church", [](Scene& s) { s.room().setParam(room_key::PRESET, 3.0f); }},
    {"room preset auditorium", [](Scene& s) { s.room().setParam(room_key::PRESET, 4.0f); }},
    {"room preset user-defined", [](Scene& s) { s.room().setParam(room_key::PRESET, 5.0f); }},
    {"room materials",
     [](Scene& s) {
         uint32_t materials[6] = {CONCRETE, BRICK, GLASS, WOOD, MARBLE, GYPSUM};
         s.room().setParam(room_key::MATERIALS, materials);
     }},
    {"room left material", [](Scene& s) { s.room().setParam(room_key::MATERIAL_LEFT, 8.0f); }},
    {"room right material", [](Scene& s) { s.room().setParam(room_key::MATERIAL_RIGHT, 9.0f); }},
    {"room back material", [](Scene& s) { s.room().setParam(room_key::MATERIAL_BACK, 10.0f); }},
    {"room front material", [](Scene& s) { s.room().setParam(room_key::MATERIAL_FRONT, 11.0f); }},
    {"room floor material", [](Scene& s) { s.room().setParam(room_key::MATERIAL_FLOOR, 12.0f); }},
    {"room ceiling material user-defined",
     [](Scene& s) { s.room().setParam(room_key::MATERIAL_CEILING, static_cast<float>(USER_DEFINE)); }},
    {"room reflection rates",
     [](Scene& s) {
         float rates[6] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
         s.room().setParam(room_key::REFLECTION_RATES, rates);
     }},
    {"room left reflection rate", [](Scene& s) { s.room().setParam(room_key::REFLECTION_RATE_LEFT, 0.3f); }},
    {"room right reflection rate", [](Scene& s) { s.room().setParam(room_key::REFLECTION_RATE_RIGHT, 0.3f); }},
    {"room back reflection rate", [](Scene& s) { s.room().setParam(room_key::REFLECTION_RATE_BACK, 0.3f); }},
    {"room front reflection rate", [](Scene& s) { s.room().setParam(room_key::REFLECTION_RATE_FRONT, 0.3f); }},
    {"room floor reflection rate", [](Scene& s) { s.room().setParam(room_key::REFLECTION_RATE_FLOOR, 0.3f); }},
    {"room ceiling reflection rate", [](Scene& s) { s.room().setParam(room_key::REFLECTION_RATE_CEILING, 0.1f); }},
    {"room gain", [](Scene& s) { s.room().setParam(room_key::GAIN, 0.5f); }},
    {"room reflection level", [](Scene& s) { s.room().setParam(room_key::REFLECTION_LEVEL, -3.0f); }},
    {"room reverb level", [](Scene& s) { s.room().setParam(room_key::REVERB_LEVEL, -6.0f); }},
    {"room resized", [](Scene& s) { s.room().setSize(20.0f, 6.0f, 20.0f); }},
    {"room moved", [](Scene& s) { s.room().setPosition(0.5f, 0.0f, 0.5f); }},
    {"room turned", [](Scene& s) { s.room().setRotation(0.0f, 0.1305262f, 0.0f, 0.9914449f); }},
    {"room disabled through its record",
     [](Scene& s) {
         RoomProp record;
         record.enable = 0;
         record.size[0] = record.size[1] = record.size[2] = 20.0f;
         record.preset = 3;
         s.room().setParam(room_key::RECORD, &record);
     }},
    {"room enabled through its record",
     [](Scene& s) {
         RoomProp record;
         record.size[0] = record.size[1] = record.size[2] = 20.0f;
         record.preset = 5;
         record.reverbLevel = -3.0f;
         s.room().setParam(room_key::RECORD, &record);
     }},

    // ---- an occluder (the wall ahead, between the listener and source 0) ----
    {"occluder box again", [](Scene& s) { s.wall().setParam(occluder_key::TYPE, 1.0f); }},
    {"occluder material", [](Scene& s) { s.wall().setParam(occluder_key::MATERIAL, 5.0f); }},
    {"occluder user-defined material",
     [](Scene& s) { s.wall().setParam(occluder_key::MATERIAL, static_cast<float>(USER_DEFINE)); }},
    {"occluder high-frequency attenuation", [](Scene& s) { s.wall().setParam(occluder_key::RHF, -20.0f); }},
    {"occluder low-frequency ratio", [](Scene& s) { s.wall().setParam(occluder_key::LF_RATIO, 0.5f); }},
    {"occluder density", [](Scene& s) { s.wall().setParam(occluder_key::DENSITY, 1.5f); }},
    {"occluder coverage angle", [](Scene& s) { s.wall().setParam(occluder_key::ANGLE, 10.0f); }},
    {"occluder strategy 1", [](Scene& s) { s.wall().setParam(occluder_key::STRATEGY, 1.0f); }},
    {"occluder strategy 2", [](Scene& s) { s.wall().setParam(occluder_key::STRATEGY, 2.0f); }},
    {"occluder strategy projection", [](Scene& s) { s.wall().setParam(occluder_key::STRATEGY, 3.0f); }},
    {"occluder resized", [](Scene& s) { s.wall().setSize(4.0f, 3.0f, 0.3f); }},
    {"occluder moved", [](Scene& s) { s.wall().setPosition(0.0f, 0.0f, 1.5f); }},
    {"occluder turned", [](Scene& s) { s.wall().setRotation(0.0f, 0.2588190f, 0.0f, 0.9659258f); }},
    {"occluder sphere", [](Scene& s) { s.wall().setParam(occluder_key::TYPE, 0.0f); }},
    {"occluder radius", [](Scene& s) { s.wall().setParam(occluder_key::RADIUS, 0.8f); }},
    {"occluder cylinder", [](Scene& s) { s.wall().setParam(occluder_key::TYPE, 2.0f); }},
    {"occluder height", [](Scene& s) { s.wall().setParam(occluder_key::HEIGHT, 2.0f); }},
    {"occluder record",
     [](Scene& s) {
         OccluderProp record;
         record.pos[2] = 2.0f;
         record.size[0] = 3.0f;
         record.size[1] = 3.0f;
         record.size[2] = 0.2f;
         record.material = CURTAIN;
         record.type = 1;
         record.strategy = 2;
         record.angle = 5.0f;
         s.wall().setParam(occluder_key::RECORD, &record);
     }},
    {"occluder switched off by its material", [](Scene& s) { s.wall().setParam(occluder_key::MATERIAL, 0.0f); }},

    // ---- features switched off ----
    {"source occlusion off", [](Scene& s) { s.source(0).disableFeature(source_feature::OCCLUSION); }},
    {"source distance decay off", [](Scene& s) { s.source(0).disableFeature(source_feature::SOUND_DECAY); }},
    {"source directivity off", [](Scene& s) { s.source(0).disableFeature(source_feature::DIRECTIVITY); }},
    {"source near field off", [](Scene& s) { s.source(2).disableFeature(source_feature::NEARFIELD); }},
    {"source reverb send off again", [](Scene& s) { s.source(0).disableFeature(source_feature::REVERB); }},

    // ---- objects created and destroyed ----
    {"source created", [](Scene& s) { s.addSource(1.0f, 1.0f); }},
    {"source created with every feature on",
     [](Scene& s) {
         TavonumaProperty& source = s.source(s.addSource(-1.0f, -2.5f));
         for (int f : {source_feature::REVERB, source_feature::OCCLUSION, source_feature::SOUND_DECAY,
                       source_feature::DIRECTIVITY, source_feature::NEARFIELD}) {
             source.enableFeature(f);
         }
     }},
    {"occluder created", [](Scene& s) { s.extraOccluder = testing::buildWall(s.engine(), 0); }},
    {"occluder destroyed", [](Scene& s) { s.engine().destroyOccluder(s.extraOccluder); }},
    {"room created away from the listener",
     [](Scene& s) {
         s.extraRoom = s.engine().createRoom();
         TavonumaProperty& room = *s.engine().getRoom(s.extraRoom);
         room.setPosition(30.0f, 0.0f, 0.0f);
         room.setSize(10.0f, 8.0f, 10.0f);
         room.setParam(room_key::PRESET, 3.0f);
     }},
    {"room destroyed away from the listener", [](Scene& s) { s.engine().destroyRoom(s.extraRoom); }},
    {"a smaller room created around the listener and a source whose reverb is on",
     [](Scene& s) {
         s.extraRoom = s.engine().createRoom();
         TavonumaProperty& room = *s.engine().getRoom(s.extraRoom);
         room.setSize(8.0f, 4.0f, 8.0f);
         room.setParam(room_key::PRESET, 1.0f);
     }},
    {"the listener's room destroyed", [](Scene& s) { s.engine().destroyRoom(s.extraRoom); }},
    {"a source destroyed while set aside",
     [](Scene& s) {
         // Setting it aside takes blocks of its own (counted above, in the set-aside row).
         s.play(0, false);
         for (int k = 0; k < 3; ++k) s.block();
         s.destroySource(0);
     }},
    {"a sounding source destroyed", [](Scene& s) { s.destroySource(0); }},
    {"a sounding source with every feature on destroyed", [](Scene& s) { s.destroySource(s.sourceCount() - 1); }},
    {"listener destroyed", [](Scene& s) { s.engine().destroyListener(0); }},
    {"listener created", [](Scene& s) { s.engine().createListener(); }},
    {"new listener's gain", [](Scene& s) { s.listener().setParam(listener_key::GAIN, -2.0f); }},
    {"new listener's watermark switched on", [](Scene& s) { setListenerRecord(s, -2.0f, 1, "AGAIN5"); }},
};

// The blocks counted after each change: a change that takes a block to show (a source set aside, a fade) shows.
constexpr size_t kBlocksPerRow = 3;

TEST(FirstChangeBlocks, EveryChangeAHostCanMakeLeavesTheAudioCallsWithoutHeapCallsTheFirstTimeItIsMade) {
    // The logging engine stamps its lines with the local time. Without TZ the C library looks the zone up again for
    // every line: the case in which the audio calls are hardest to keep free of heap calls.
    unsetenv("TZ");
    for (int type : {0, 1}) {
        // 768 is no power of two; 4096 is longer than the lines and frames a new object starts with.
        for (uint32_t frameLen : {256u, 768u, 4096u}) {
            SCOPED_TRACE("engine type " + std::to_string(type) + ", frame length " + std::to_string(frameLen));
            Scene scene(type, frameLen);
            ASSERT_TRUE(scene.ok());
            for (const Row& row : kRows) {
                row.change(scene);
                tolv::testing::HeapCalls made;
                for (size_t k = 0; k < kBlocksPerRow; ++k) made += scene.block();
                EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << row.what;
            }
            EXPECT_GT(scene.heard.energy, 0.0);
        }
    }
}

// The minor page faults the audio calls take in the blocks after each change of `scene`, each row's blocks on an
// audio thread of their own whose stack is mapped; the changes are made on the calling thread. Adds up to
// `faults` per row.
void countFaultsAfterEveryChange(Scene& scene, std::vector<long>& faults) {
    faults.assign(std::size(kRows), 0);
    for (size_t r = 0; r < std::size(kRows); ++r) {
        kRows[r].change(scene);
        tolv::testing::onPreparedThread([&] {
            for (size_t k = 0; k < kBlocksPerRow; ++k)
                scene.block([&](auto&& call) { faults[r] += tolv::testing::minorFaultsDuring(call); });
        });
    }
}

// Nor does a block touch a page of the engine's memory for the first time after any change: what a change needs
// was made and written by the host's call. The table runs once on a warm-up engine, which stays alive so that the
// code and tables every row reaches are mapped, then on the engine counted (see page_faults.h).
TEST(FirstChangeBlocks, EveryChangeAHostCanMakeLeavesTheAudioCallsTouchingNoNewPageTheFirstTimeItIsMade) {
    if (const char* why = tolv::testing::whyFirstTouchesAreNotCounted()) GTEST_SKIP() << why;
    for (uint32_t frameLen : {256u, 4096u}) {
        SCOPED_TRACE("frame length " + std::to_string(frameLen));
        Scene warmUp(0, frameLen);
        ASSERT_TRUE(warmUp.ok());
        std::vector<long> faults;
        countFaultsAfterEveryChange(warmUp, faults);

        tolv::testing::releaseFreeMemory();
        Scene scene(0, frameLen);
        ASSERT_TRUE(scene.ok());
        countFaultsAfterEveryChange(scene, faults);
        for (size_t r = 0; r < std::size(kRows); ++r) EXPECT_EQ(faults[r], 0) << kRows[r].what;
        EXPECT_GT(scene.heard.energy, 0.0);
    }
}

}  // namespace
}  // namespace tavonuma
