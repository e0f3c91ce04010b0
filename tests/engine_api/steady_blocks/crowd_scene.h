#pragma once
// A crowd of sources around a listener with every feature of the engine in use: the listener's master gain and
// watermark, a room around everybody that the sources send their reverb to, walls that occlude the sources behind
// them, sources close enough to the head for the near field, directivity and distance decay. The host builds it
// whole before the first block; each block then either plays every source or none (the stream runs, nothing
// plays yet).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api/tavonuma_keys.h"
#include "output_watch.h"
#include "scene_parts.h"

namespace tavonuma::testing {

class CrowdScene {
public:
    // `withRoom`: the room is there from the start (otherwise buildRoom makes it later).
    CrowdScene(int type, uint32_t frameLen, int sources, bool withRoom = true, uint32_t rate = 48000)
        : engine_(createEngine(type, rate, frameLen)),
          frameLen_(frameLen),
          sources_(sources),
          out_(2 * size_t{frameLen}) {
        if (!engine_) return;
        engine_->createListener();
        ListenerProp listener;
        listener.gain = -3.0f;
        listener.watermarkEnable = 1;
        listener.watermarkString = "ZENTARO7";
        engine_->getListener(0)->setParam(listener_key::RECORD, &listener);
        for (size_t side = 0; side < 4; ++side) buildWall(*engine_, side);
        if (withRoom) buildRoom();
        for (int i = 0; i < 5; ++i) signals_.push_back(sceneSignal(i, frameLen));
        for (int i = 0; i < sources; ++i) {
            if (!addSource(i, sources)) return;
        }
    }
    ~CrowdScene() { destroyEngine(&engine_); }
    CrowdScene(const CrowdScene&) = delete;
    CrowdScene& operator=(const CrowdScene&) = delete;

    bool ok() const { return engine_ != nullptr && static_cast<int>(ids_.size()) == sources_; }
    TavonumaEngine& engine() { return *engine_; }

    // The room around the listener and every source, its late reverb at the church preset.
    int buildRoom() {
        const int id = engine_->createRoom();
        TavonumaProperty& room = *engine_->getRoom(id);
        room.setSize(24.0f, 8.0f, 24.0f);
        room.setParam(room_key::PRESET, 3.0f);
        return id;
    }

    // One block: when `sounding`, every source's frame and tick, then the output; returns what `measure` found in
    // those audio calls (see measuredBlock), each measured on its own.
    template <class Measure>
    auto block(bool sounding, Measure measure) {
        ++block_;
        const auto made = measuredBlock(
            *engine_, ids_,
            [&](int id) -> const float* {
                if (!sounding) return nullptr;
                const auto& x = signals_[static_cast<size_t>(id) % signals_.size()];
                return x.data() + (block_ * 97) % (x.size() - frameLen_);
            },
            frameLen_, out_, measure);
        heard.add(out_);
        return made;
    }

    tolv::testing::OutputWatch heard;

private:
    // Source i of n: on a ring around the listener, every fourth one close to the head, the others 1 to 6 m away
    // (beyond the walls, 2 m away on every side, from 2.5 m on); every other one sends to the room.
    bool addSource(int i, int n) {
        int id = -1;
        TavonumaProperty* made = createSceneSource(*engine_, id);
        if (made == nullptr) return false;
        ids_.push_back(id);
        TavonumaProperty& s = *made;
        s.setParam(source_key::DIRECTIVITY_SHAPE, 0.5f);
        const double angle = 6.283185307179586 * i / n;
        const double radius = i % 4 == 0 ? 0.3 : 1.0 + 5.0 * ((i * 7) % 11) / 10.0;
        s.setPosition(static_cast<float>(radius * std::sin(angle)), 0.0f,
                      static_cast<float>(radius * std::cos(angle)));
        s.setRotation(0.0f, 1.0f, 0.0f, 0.0f);  // facing the listener from ahead
        for (int f : {source_feature::OCCLUSION, source_feature::SOUND_DECAY, source_feature::DIRECTIVITY,
                      source_feature::NEARFIELD}) {
            s.enableFeature(f);
        }
        if (i % 2 == 1) s.enableFeature(source_feature::REVERB);
        return true;
    }

    TavonumaEngine* engine_;
    uint32_t frameLen_;
    int sources_;
    std::vector<int> ids_;
    std::vector<std::vector<float>> signals_;
    std::vector<float> out_;
    size_t block_ = 0;
};

}  // namespace tavonuma::testing
