#pragma once
// A running engine in which every change a host can make through the public interface is made for the first time,
// one after the other, as a table: every key and feature of the listener, a source, a room and an occluder, whole
// records with the cover-ratio tables, the watermark switched on, off and to another text, and every kind of object
// created and destroyed. The steady-block tests run the table and check what the audio calls do in the blocks that
// follow each change.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api/tavonuma_keys.h"
#include "output_watch.h"
#include "scene_parts.h"

namespace tavonuma::testing {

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
        for (size_t side = 0; side < 4; ++side) walls.push_back(buildWall(*engine_, side));
        for (int i = 0; i < 5; ++i) signals_.push_back(sceneSignal(i, frameLen));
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
        int id = -1;
        createSceneSource(*engine_, id);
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
    // output; returns what `measure` found in those audio calls (see measuredBlock), by default their heap calls.
    template <class Measure>
    auto block(Measure measure) {
        ++block_;
        for (auto& voice : voices_) place(voice);
        std::vector<int> playing;
        for (const auto& voice : voices_) {
            if (voice.playing) playing.push_back(voice.id);
        }
        const auto made = measuredBlock(
            *engine_, playing,
            [&](int id) {
                const auto& x = signals_[static_cast<size_t>(id) % signals_.size()];
                return x.data() + (block_ * 97) % (x.size() - frameLen_);
            },
            frameLen_, out_, measure);
        heard.add(out_);
        return made;
    }
    tolv::testing::HeapCalls block() { return block(countHeapCalls); }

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

inline ListenerProp listenerRecord(float gain, uint32_t watermarkEnable, const std::string& text) {
    ListenerProp record;
    record.gain = gain;
    record.hrtfModel = 1;
    record.headsetModel = 2;
    record.watermarkEnable = watermarkEnable;
    record.watermarkString = text;
    return record;
}

inline void setListenerRecord(FirstChangeScene& s, float gain, uint32_t watermarkEnable, const std::string& text) {
    ListenerProp record = listenerRecord(gain, watermarkEnable, text);
    s.listener().setParam(listener_key::RECORD, &record);
}

struct FirstChangeRow {
    const char* what;
    void (*change)(FirstChangeScene&);
};

// The changes in the order they are made. Some rely on the ones before (a room's keys are heard once a source
// sends to it); each is the first change of its kind in the engine.
inline const FirstChangeRow kFirstChangeRows[] = {
    // The engine's own first blocks: createEngine made the listener's side of the chain.
    {"nothing changed, the engine's first blocks", [](FirstChangeScene&) {}},

    // ---- the listener ----
    {"listener gain", [](FirstChangeScene& s) { s.listener().setParam(listener_key::GAIN, -3.0f); }},
    {"listener headset model HASK", [](FirstChangeScene& s) { s.listener().setParam(listener_key::HEADSET_MODEL, 1.0f); }},
    {"listener headset model PELO", [](FirstChangeScene& s) { s.listener().setParam(listener_key::HEADSET_MODEL, 2.0f); }},
    {"listener headset model RUND", [](FirstChangeScene& s) { s.listener().setParam(listener_key::HEADSET_MODEL, 3.0f); }},
    {"listener headset model none", [](FirstChangeScene& s) { s.listener().setParam(listener_key::HEADSET_MODEL, 0.0f); }},
    {"listener lossless HRTF set", [](FirstChangeScene& s) { s.listener().setParam(listener_key::HRTF_MODEL, 1.0f); }},
    {"listener measured HRTF set", [](FirstChangeScene& s) { s.listener().setParam(listener_key::HRTF_MODEL, 0.0f); }},
    {"listener decoder reset requested", [](FirstChangeScene& s) { s.listener().setParam(listener_key::RESET, 1.0f); }},
    {"listener decoder reset withdrawn", [](FirstChangeScene& s) { s.listener().setParam(listener_key::RESET, 0.0f); }},
    {"listener moved", [](FirstChangeScene& s) { s.listener().setPosition(0.2f, 0.0f, -0.1f); }},
    {"listener turned", [](FirstChangeScene& s) { s.listener().setRotation(0.0f, 0.3826834f, 0.0f, 0.9238795f); }},
    {"listener record without watermark", [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 0, ""); }},
    {"watermark text given, mark still off", [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 0, "ZENTARO7"); }},
    {"watermark switched on", [](FirstChangeScene& s) { s.listener().enableFeature(listener_feature::WATERMARK); }},
    {"watermark switched to another text", [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 1, "LICENCE42"); }},
    {"watermark text in lower case", [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 1, "licence42"); }},
    {"watermark text of the longest length", [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 1, "ABCDEFGHIJK"); }},
    {"watermark text too long for the rate", [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 1, "ABCDEFGHIJKL"); }},
    {"watermark text of 300 characters",
     [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 1, std::string(300, 'Q')); }},
    {"watermark text with an invalid character", [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 1, "AB-12"); }},
    {"watermark back to a short text", [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 1, "Z1"); }},
    {"watermark switched off", [](FirstChangeScene& s) { s.listener().disableFeature(listener_feature::WATERMARK); }},
    {"watermark switched on through the record", [](FirstChangeScene& s) { setListenerRecord(s, -1.0f, 1, "HOST9"); }},

    // ---- the first room, and the first reverb ----
    {"source reverb send on, no room yet", [](FirstChangeScene& s) { s.source(0).enableFeature(source_feature::REVERB); }},
    {"room created around the listener and a source whose reverb is on", [](FirstChangeScene& s) { s.buildRoom(); }},
    {"listener walks out of its room", [](FirstChangeScene& s) { s.listener().setPosition(40.0f, 0.0f, 0.0f); }},
    {"listener back in its room", [](FirstChangeScene& s) { s.listener().setPosition(0.0f, 0.0f, 0.0f); }},
    {"source reverb send off", [](FirstChangeScene& s) { s.source(0).disableFeature(source_feature::REVERB); }},

    // ---- a source: keys ----
    {"source channel count", [](FirstChangeScene& s) { s.source(0).setParam(source_key::CHANNELS, 1.0f); }},
    {"source gain", [](FirstChangeScene& s) { s.source(0).setParam(source_key::GAIN, -9.0f); }},
    {"source moved", [](FirstChangeScene& s) { s.source(2).setPosition(0.4f, 0.1f, 0.1f); }},
    {"source turned", [](FirstChangeScene& s) { s.source(0).setRotation(0.0f, 1.0f, 0.0f, 0.0f); }},
    {"source decay law line", [](FirstChangeScene& s) { s.source(0).setParam(source_key::DECAY_MODE, 1.0f); }},
    {"source minimum distance", [](FirstChangeScene& s) { s.source(0).setParam(source_key::MIN_DISTANCE, 0.5f); }},
    {"source maximum distance", [](FirstChangeScene& s) { s.source(0).setParam(source_key::MAX_DISTANCE, 20.0f); }},
    {"source decay floor", [](FirstChangeScene& s) { s.source(0).setParam(source_key::MIN_DECAY_VOLUME_DB, -60.0f); }},
    {"source occlusion kind plain gain", [](FirstChangeScene& s) { s.source(0).setParam(source_key::OCCLUSION_TYPE, 1.0f); }},
    {"source directivity shape", [](FirstChangeScene& s) { s.source(0).setParam(source_key::DIRECTIVITY_SHAPE, 0.5f); }},
    {"source directivity focus", [](FirstChangeScene& s) { s.source(0).setParam(source_key::DIRECTIVITY_FOCUS, 2.0f); }},
    {"source near-field intensity", [](FirstChangeScene& s) { s.source(2).setParam(source_key::NEARFIELD_INTENSITY, 2.0f); }},

    // ---- a source: features, each switched on for the first time ----
    {"source occlusion on", [](FirstChangeScene& s) { s.source(0).enableFeature(source_feature::OCCLUSION); }},
    {"source occlusion kind frequency-dependent",
     [](FirstChangeScene& s) { s.source(0).setParam(source_key::OCCLUSION_TYPE, 0.0f); }},
    {"source occlusion kind plain gain while occluded",
     [](FirstChangeScene& s) { s.source(0).setParam(source_key::OCCLUSION_TYPE, 1.0f); }},
    {"source distance decay on", [](FirstChangeScene& s) { s.source(0).enableFeature(source_feature::SOUND_DECAY); }},
    {"source decay law linear", [](FirstChangeScene& s) { s.source(0).setParam(source_key::DECAY_MODE, 2.0f); }},
    {"source decay law constant", [](FirstChangeScene& s) { s.source(0).setParam(source_key::DECAY_MODE, 3.0f); }},
    {"source directivity on", [](FirstChangeScene& s) { s.source(0).enableFeature(source_feature::DIRECTIVITY); }},
    {"source near field on", [](FirstChangeScene& s) { s.source(2).enableFeature(source_feature::NEARFIELD); }},
    {"source spatializer off", [](FirstChangeScene& s) { s.source(1).disableFeature(source_feature::SPATIALIZER); }},
    {"source spatializer on", [](FirstChangeScene& s) { s.source(1).enableFeature(source_feature::SPATIALIZER); }},
    {"source reverb send on", [](FirstChangeScene& s) { s.source(0).enableFeature(source_feature::REVERB); }},

    // ---- a source: whole records and the cover-ratio tables ----
    {"source record with cover-ratio tables",
     [](FirstChangeScene& s) {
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
         record.coverRatioSize = static_cast<uint32_t>(FirstChangeScene::kTableSize);
         record.coverRatioId = s.coverIds.data();
         record.coverRatio = s.coverRatios.data();
         s.source(1).setParam(source_key::RECORD, &record);
     }},
    {"occluder coverage from the tables", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::TYPE, 3.0f); }},
    {"source cover-ratio count", [](FirstChangeScene& s) { s.source(1).setParam(source_key::COVER_RATIO_SIZE, 2.0f); }},
    {"source cover-ratio ids",
     [](FirstChangeScene& s) {
         int32_t ids[FirstChangeScene::kTableSize] = {s.walls[0], s.walls[3], 0, 0};
         s.source(1).setParam(source_key::COVER_RATIO_IDS, ids);
     }},
    {"source cover ratios",
     [](FirstChangeScene& s) {
         float ratios[FirstChangeScene::kTableSize] = {0.75f, -1.0f, 0.0f, 0.0f};
         s.source(1).setParam(source_key::COVER_RATIOS, ratios);
     }},
    {"source set aside", [](FirstChangeScene& s) { s.play(1, false); }},
    {"source back from aside", [](FirstChangeScene& s) { s.play(1, true); }},

    // ---- the room, while sources send to it ----
    {"room preset bathroom", [](FirstChangeScene& s) { s.room().setParam(room_key::PRESET, 1.0f); }},
    {"room preset living room", [](FirstChangeScene& s) { s.room().setParam(room_key::PRESET, 2.0f); }},
    {"room preset church", [](FirstChangeScene& s) { s.room().setParam(room_key::PRESET, 3.0f); }},
    {"room preset auditorium", [](FirstChangeScene& s) { s.room().setParam(room_key::PRESET, 4.0f); }},
    {"room preset user-defined", [](FirstChangeScene& s) { s.room().setParam(room_key::PRESET, 5.0f); }},
    {"room materials",
     [](FirstChangeScene& s) {
         uint32_t materials[6] = {CONCRETE, BRICK, GLASS, WOOD, MARBLE, GYPSUM};
         s.room().setParam(room_key::MATERIALS, materials);
     }},
    {"room left material", [](FirstChangeScene& s) { s.room().setParam(room_key::MATERIAL_LEFT, 8.0f); }},
    {"room right material", [](FirstChangeScene& s) { s.room().setParam(room_key::MATERIAL_RIGHT, 9.0f); }},
    {"room back material", [](FirstChangeScene& s) { s.room().setParam(room_key::MATERIAL_BACK, 10.0f); }},
    {"room front material", [](FirstChangeScene& s) { s.room().setParam(room_key::MATERIAL_FRONT, 11.0f); }},
    {"room floor material", [](FirstChangeScene& s) { s.room().setParam(room_key::MATERIAL_FLOOR, 12.0f); }},
    {"room ceiling material user-defined",
     [](FirstChangeScene& s) { s.room().setParam(room_key::MATERIAL_CEILING, static_cast<float>(USER_DEFINE)); }},
    {"room reflection rates",
     [](FirstChangeScene& s) {
         float rates[6] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
         s.room().setParam(room_key::REFLECTION_RATES, rates);
     }},
    {"room left reflection rate", [](FirstChangeScene& s) { s.room().setParam(room_key::REFLECTION_RATE_LEFT, 0.3f); }},
    {"room right reflection rate", [](FirstChangeScene& s) { s.room().setParam(room_key::REFLECTION_RATE_RIGHT, 0.3f); }},
    {"room back reflection rate", [](FirstChangeScene& s) { s.room().setParam(room_key::REFLECTION_RATE_BACK, 0.3f); }},
    {"room front reflection rate", [](FirstChangeScene& s) { s.room().setParam(room_key::REFLECTION_RATE_FRONT, 0.3f); }},
    {"room floor reflection rate", [](FirstChangeScene& s) { s.room().setParam(room_key::REFLECTION_RATE_FLOOR, 0.3f); }},
    {"room ceiling reflection rate", [](FirstChangeScene& s) { s.room().setParam(room_key::REFLECTION_RATE_CEILING, 0.1f); }},
    {"room gain", [](FirstChangeScene& s) { s.room().setParam(room_key::GAIN, 0.5f); }},
    {"room reflection level", [](FirstChangeScene& s) { s.room().setParam(room_key::REFLECTION_LEVEL, -3.0f); }},
    {"room reverb level", [](FirstChangeScene& s) { s.room().setParam(room_key::REVERB_LEVEL, -6.0f); }},
    {"room resized", [](FirstChangeScene& s) { s.room().setSize(20.0f, 6.0f, 20.0f); }},
    {"room moved", [](FirstChangeScene& s) { s.room().setPosition(0.5f, 0.0f, 0.5f); }},
    {"room turned", [](FirstChangeScene& s) { s.room().setRotation(0.0f, 0.1305262f, 0.0f, 0.9914449f); }},
    {"room disabled through its record",
     [](FirstChangeScene& s) {
         RoomProp record;
         record.enable = 0;
         record.size[0] = record.size[1] = record.size[2] = 20.0f;
         record.preset = 3;
         s.room().setParam(room_key::RECORD, &record);
     }},
    {"room enabled through its record",
     [](FirstChangeScene& s) {
         RoomProp record;
         record.size[0] = record.size[1] = record.size[2] = 20.0f;
         record.preset = 5;
         record.reverbLevel = -3.0f;
         s.room().setParam(room_key::RECORD, &record);
     }},

    // ---- an occluder (the wall ahead, between the listener and source 0) ----
    {"occluder box again", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::TYPE, 1.0f); }},
    {"occluder material", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::MATERIAL, 5.0f); }},
    {"occluder user-defined material",
     [](FirstChangeScene& s) { s.wall().setParam(occluder_key::MATERIAL, static_cast<float>(USER_DEFINE)); }},
    {"occluder high-frequency attenuation", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::RHF, -20.0f); }},
    {"occluder low-frequency ratio", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::LF_RATIO, 0.5f); }},
    {"occluder density", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::DENSITY, 1.5f); }},
    {"occluder coverage angle", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::ANGLE, 10.0f); }},
    {"occluder strategy 1", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::STRATEGY, 1.0f); }},
    {"occluder strategy 2", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::STRATEGY, 2.0f); }},
    {"occluder strategy projection", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::STRATEGY, 3.0f); }},
    {"occluder resized", [](FirstChangeScene& s) { s.wall().setSize(4.0f, 3.0f, 0.3f); }},
    {"occluder moved", [](FirstChangeScene& s) { s.wall().setPosition(0.0f, 0.0f, 1.5f); }},
    {"occluder turned", [](FirstChangeScene& s) { s.wall().setRotation(0.0f, 0.2588190f, 0.0f, 0.9659258f); }},
    {"occluder sphere", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::TYPE, 0.0f); }},
    {"occluder radius", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::RADIUS, 0.8f); }},
    {"occluder cylinder", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::TYPE, 2.0f); }},
    {"occluder height", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::HEIGHT, 2.0f); }},
    {"occluder record",
     [](FirstChangeScene& s) {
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
    {"occluder switched off by its material", [](FirstChangeScene& s) { s.wall().setParam(occluder_key::MATERIAL, 0.0f); }},

    // ---- features switched off ----
    {"source occlusion off", [](FirstChangeScene& s) { s.source(0).disableFeature(source_feature::OCCLUSION); }},
    {"source distance decay off", [](FirstChangeScene& s) { s.source(0).disableFeature(source_feature::SOUND_DECAY); }},
    {"source directivity off", [](FirstChangeScene& s) { s.source(0).disableFeature(source_feature::DIRECTIVITY); }},
    {"source near field off", [](FirstChangeScene& s) { s.source(2).disableFeature(source_feature::NEARFIELD); }},
    {"source reverb send off again", [](FirstChangeScene& s) { s.source(0).disableFeature(source_feature::REVERB); }},

    // ---- objects created and destroyed ----
    {"source created", [](FirstChangeScene& s) { s.addSource(1.0f, 1.0f); }},
    {"source created with every feature on",
     [](FirstChangeScene& s) {
         TavonumaProperty& source = s.source(s.addSource(-1.0f, -2.5f));
         for (int f : {source_feature::REVERB, source_feature::OCCLUSION, source_feature::SOUND_DECAY,
                       source_feature::DIRECTIVITY, source_feature::NEARFIELD}) {
             source.enableFeature(f);
         }
     }},
    {"occluder created", [](FirstChangeScene& s) { s.extraOccluder = buildWall(s.engine(), 0); }},
    {"occluder destroyed", [](FirstChangeScene& s) { s.engine().destroyOccluder(s.extraOccluder); }},
    {"room created away from the listener",
     [](FirstChangeScene& s) {
         s.extraRoom = s.engine().createRoom();
         TavonumaProperty& room = *s.engine().getRoom(s.extraRoom);
         room.setPosition(30.0f, 0.0f, 0.0f);
         room.setSize(10.0f, 8.0f, 10.0f);
         room.setParam(room_key::PRESET, 3.0f);
     }},
    {"room destroyed away from the listener", [](FirstChangeScene& s) { s.engine().destroyRoom(s.extraRoom); }},
    {"a smaller room created around the listener and a source whose reverb is on",
     [](FirstChangeScene& s) {
         s.extraRoom = s.engine().createRoom();
         TavonumaProperty& room = *s.engine().getRoom(s.extraRoom);
         room.setSize(8.0f, 4.0f, 8.0f);
         room.setParam(room_key::PRESET, 1.0f);
     }},
    {"the listener's room destroyed", [](FirstChangeScene& s) { s.engine().destroyRoom(s.extraRoom); }},
    {"a source destroyed while set aside",
     [](FirstChangeScene& s) {
         // Setting it aside takes blocks of its own (counted above, in the set-aside row).
         s.play(0, false);
         for (int k = 0; k < 3; ++k) s.block();
         s.destroySource(0);
     }},
    {"a sounding source destroyed", [](FirstChangeScene& s) { s.destroySource(0); }},
    {"a sounding source with every feature on destroyed", [](FirstChangeScene& s) { s.destroySource(s.sourceCount() - 1); }},
    {"listener destroyed", [](FirstChangeScene& s) { s.engine().destroyListener(0); }},
    {"listener created", [](FirstChangeScene& s) { s.engine().createListener(); }},
    {"new listener's gain", [](FirstChangeScene& s) { s.listener().setParam(listener_key::GAIN, -2.0f); }},
    {"new listener's watermark switched on", [](FirstChangeScene& s) { setListenerRecord(s, -2.0f, 1, "AGAIN5"); }},
};

}  // namespace tavonuma::testing
