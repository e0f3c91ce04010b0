// A scene that keeps changing, as a game's does: sources created and destroyed (one at a time, many at once, a
// destroy followed by a create that takes over what the destroyed source gave back), set aside and back,
// occlusion kinds, reverb sends and spatializers switched, walls and rooms built and pulled down, the listener
// walking out of its room and back. The host's create, destroy and setter calls may
// allocate; the audio calls (fillInputData, updateSourceCount, getEngineOut) never do, whatever changed since the
// block before.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace tavonuma {
namespace {

// A room around the listener with four walls close by, and sources around the listener with every per-source
// feature on, a few of them close enough for the near field and some with the spatializer off, all driven through
// the public interface. Every call is the host's; only the audio calls are counted.
class ChangingScene {
public:
    ChangingScene(int type, uint32_t frameLen, int sources)
        : engine_(createEngine(type, 48000, frameLen)), frameLen_(frameLen), out_(2 * size_t{frameLen}) {
        if (!engine_) return;
        engine_->createListener();
        ListenerProp lp;
        lp.watermarkEnable = 1;
        lp.watermarkString = "scene3change";
        engine_->getListener(0)->setParam(listener_key::RECORD, &lp);

        TavonumaProperty& room = *engine_->getRoom(engine_->createRoom());
        room.setPosition(0.0f, 0.0f, 0.0f);
        room.setSize(24.0f, 8.0f, 24.0f);
        room.setParam(room_key::PRESET, 5.0f);  // user-defined
        room.setParam(room_key::REVERB_LEVEL, -6.0f);

        // A wall on each side of the listener, 2 m away.
        for (size_t side = 0; side < 4; ++side) walls_.push_back(createWall(side));
        for (int i = 0; i < 5; ++i) signals_.push_back(testing::sceneSignal(i, frameLen));
        for (int i = 0; i < sources; ++i) create();
    }
    ~ChangingScene() { destroyEngine(&engine_); }
    ChangingScene(const ChangingScene&) = delete;
    ChangingScene& operator=(const ChangingScene&) = delete;

    bool ok() const { return engine_ != nullptr && !ids_.empty(); }
    const std::vector<int>& ids() const { return ids_; }

    // A new source with every per-source feature on; returns its id.
    int create() {
        int id = -1;
        TavonumaProperty* made = testing::createSceneSource(*engine_, id);
        if (made == nullptr) return id;
        ids_.push_back(id);
        TavonumaProperty& s = *made;
        s.setParam(source_key::DIRECTIVITY_SHAPE, 0.5f);
        s.setParam(source_key::OCCLUSION_TYPE, static_cast<float>(id % 2));
        for (int f : {source_feature::REVERB, source_feature::OCCLUSION, source_feature::SOUND_DECAY,
                      source_feature::DIRECTIVITY, source_feature::NEARFIELD}) {
            s.enableFeature(f);
        }
        if (id % 8 == 7) s.disableFeature(source_feature::SPATIALIZER);
        return id;
    }
    // Destroys the source that is `index` places into the live ones.
    void destroyAt(size_t index) {
        engine_->destroySource(ids_[index]);
        ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    TavonumaProperty& source(size_t index) { return *engine_->getSource(ids_[index]); }
    // The wall on side `side` (0-3) torn down and built anew.
    void rebuildWall(size_t side) {
        engine_->destroyOccluder(walls_[side]);
        walls_[side] = createWall(side);
    }
    // A small room away from the listener, built or pulled down.
    void secondRoom(bool build) {
        if (!build) {
            engine_->destroyRoom(secondRoom_);
            return;
        }
        secondRoom_ = engine_->createRoom();
        TavonumaProperty& room = *engine_->getRoom(secondRoom_);
        room.setPosition(30.0f, 0.0f, 0.0f);
        room.setSize(10.0f, 8.0f, 10.0f);
        room.setParam(room_key::PRESET, 3.0f);
    }
    // Every wall torn down, then all built anew: for a while no source has a wall to measure.
    void rebuildWalls() {
        for (int wall : walls_) engine_->destroyOccluder(wall);
        for (size_t side = 0; side < walls_.size(); ++side) walls_[side] = createWall(side);
    }
    // The source `index` places into the live ones gets no samples and no tick from the next block on, and is set
    // aside; given them again, it comes back.
    void setAside(size_t index, bool aside) {
        if (aside)
            aside_.push_back(ids_[index]);
        else
            aside_.erase(std::remove(aside_.begin(), aside_.end(), ids_[index]), aside_.end());
    }
    void listenerAt(float x) { engine_->getListener(0)->setPosition(x, 0.0f, 0.0f); }

    // Block k: the host moves every source (not counted), then hands in their frames, ticks them and takes the
    // output (counted). Returns the allocations of the audio calls.
    tolv::testing::HeapCalls block(size_t k) {
        const double t = static_cast<double>(k);
        for (int id : ids_) {
            const double radius = id % 8 == 5 ? 0.4 + 0.05 * (id % 3) : 1.0 + 0.4 * (id % 9);
            const double a = 0.02 * t + 0.7 * id;
            TavonumaProperty& s = *engine_->getSource(id);
            s.setPosition(static_cast<float>(radius * std::sin(a)), 0.0f, static_cast<float>(radius * std::cos(a)));
            const double half = 0.5 * (0.03 * t + 0.3 * id);
            s.setRotation(0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half)));
        }
        const auto made = testing::countedBlock(
            *engine_, ids_,
            [&](int id) -> const float* {
                if (std::find(aside_.begin(), aside_.end(), id) != aside_.end()) return nullptr;
                const auto& x = signals_[static_cast<size_t>(id) % signals_.size()];
                return x.data() + (k * frameLen_) % (x.size() - frameLen_);
            },
            frameLen_, out_);
        heard.add(out_);
        return made;
    }

    tolv::testing::OutputWatch heard;

private:
    int createWall(size_t side) { return testing::buildWall(*engine_, side); }

    TavonumaEngine* engine_;
    uint32_t frameLen_;
    std::vector<int> ids_;
    std::vector<int> walls_;
    int secondRoom_ = -1;
    std::vector<int> aside_;
    std::vector<std::vector<float>> signals_;
    std::vector<float> out_;
};

// Each kind of change on its own, every 50 blocks, in a scene of 32 sources: the count is per kind, so a failure
// names the change that allocated.
TEST(SceneChangeBlocks, EveryKindOfSceneChangeLeavesTheAudioCallsWithoutAllocations) {
    struct Case {
        const char* what;
        void (*change)(ChangingScene&, size_t event);
    };
    const Case cases[] = {
        {"a source destroyed and another created",
         [](ChangingScene& s, size_t e) {
             s.destroyAt(e % s.ids().size());
             s.create();
         }},
        {"a source created", [](ChangingScene& s, size_t) { s.create(); }},
        {"a source destroyed", [](ChangingScene& s, size_t) { s.destroyAt(0); }},
        {"a source's occlusion kind switched",
         [](ChangingScene& s, size_t e) {
             // Each event switches a source that has not switched before, both ways in turn.
             const size_t i = e % s.ids().size();
             s.source(i).setParam(source_key::OCCLUSION_TYPE, static_cast<float>((s.ids()[i] + 1) % 2));
         }},
        {"a source's reverb send switched off and on",
         [](ChangingScene& s, size_t e) {
             const size_t i = (e / 2) % s.ids().size();
             if (e % 2 == 0)
                 s.source(i).disableFeature(source_feature::REVERB);
             else
                 s.source(i).enableFeature(source_feature::REVERB);
         }},
        {"a wall torn down and built anew", [](ChangingScene& s, size_t e) { s.rebuildWall(e % 4); }},
        {"every wall torn down and all built anew", [](ChangingScene& s, size_t) { s.rebuildWalls(); }},
        {"a source's spatializer switched off and on",
         [](ChangingScene& s, size_t e) {
             TavonumaProperty& source = s.source((e / 2) % s.ids().size());
             if (e % 2 == 0)
                 source.disableFeature(source_feature::SPATIALIZER);
             else
                 source.enableFeature(source_feature::SPATIALIZER);
         }},
        {"a second room built and pulled down", [](ChangingScene& s, size_t e) { s.secondRoom(e % 2 == 0); }},
        {"a source set aside and back", [](ChangingScene& s, size_t e) { s.setAside((e / 2) % 32, e % 2 == 0); }},
    };
    constexpr size_t kBlocks = 600;
    for (const Case& c : cases) {
        ChangingScene scene(0, 256, 32);
        ASSERT_TRUE(scene.ok()) << c.what;
        tolv::testing::HeapCalls made;
        for (size_t k = 0; k < kBlocks; ++k) {
            if (k > 0 && k % 50 == 0) c.change(scene, k / 50 - 1);
            made += scene.block(k);
        }
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << c.what;
        EXPECT_GT(scene.heard.energy, 0.0) << c.what;
    }
}

// All the changes together, many at once, over a thousand blocks, on both engine types and at two frame lengths.
TEST(SceneChangeBlocks, AHostReshapingItsSceneForAThousandBlocksAllocatesNothingInTheAudioCalls) {
    for (int type : {0, 1}) {
        for (uint32_t frameLen : {256u, 1024u}) {
            SCOPED_TRACE("engine type " + std::to_string(type) + ", frame length " + std::to_string(frameLen));
            ChangingScene scene(type, frameLen, 24);
            ASSERT_TRUE(scene.ok());
            size_t switches = 0;
            tolv::testing::HeapCalls made;
            for (size_t k = 0; k < 1000; ++k) {
                if (k % 50 == 10) {  // one goes, one comes and takes over what it left
                    scene.destroyAt(k / 50 % scene.ids().size());
                    scene.create();
                }
                if (k % 100 == 30)
                    for (int i = 0; i < 8; ++i) scene.create();
                if (k % 100 == 80)
                    for (int i = 0; i < 8; ++i) scene.destroyAt(0);
                if (k % 200 == 150) {  // a crowd goes and another crowd comes in the same block
                    for (int i = 0; i < 6; ++i) scene.destroyAt(scene.ids().size() - 1);
                    for (int i = 0; i < 6; ++i) scene.create();
                }
                if (k % 20 == 5) {
                    const size_t i = switches++ % scene.ids().size();
                    scene.source(i).setParam(source_key::OCCLUSION_TYPE, static_cast<float>(switches % 2));
                }
                if (k % 60 == 20) scene.source(k % scene.ids().size()).disableFeature(source_feature::REVERB);
                if (k % 60 == 40) scene.source(k % scene.ids().size()).enableFeature(source_feature::REVERB);
                if (k % 100 == 60) scene.rebuildWall(k / 100 % 4);
                if (k % 100 == 45) scene.setAside(0, true);  // the first source rests a while
                if (k % 100 == 75) scene.setAside(0, false);
                if (k % 250 == 100) scene.listenerAt(40.0f);  // out of the room
                if (k % 250 == 200) scene.listenerAt(0.0f);   // and back
                made += scene.block(k);
            }
            EXPECT_EQ(made, tolv::testing::kNoHeapCalls);
            EXPECT_GT(scene.heard.energy, 0.0);
        }
    }
}

}  // namespace
}  // namespace tavonuma
