#pragma once
// The example's scene, set up through the engine's programming interface only: a listener carrying the watermark
// text in a furnished room with its own reverb, a brick wall (an occluder) between the listener and the back of
// the room, and four sources moving on paths:
//   voice      walks to and fro behind the wall, which hides it while it passes the middle;
//   arpeggio   flies past the listener's face, 0.3 m in front of it (the near field takes over);
//   drums      heard without the spatializer, drifting to and fro in front;
//   bass       circles the listener.
#include <engine_api/tavo_numa_engine.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "source_signals.h"

namespace scene {

struct Position {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class Scene {
public:
    static constexpr size_t kSourceCount = 4;
    // The sources in the order their signals are given.
    static const std::array<const char*, kSourceCount> kSourceNames;

    // Creates the listener, the room, the occluder and the sources on `engine`; a null signal is replaced by the
    // source's generated one. Returns the reason in `error` (and leaves the engine as it is) when the engine
    // refuses an object.
    static std::unique_ptr<Scene> build(tavonuma::TavonumaEngine& engine, const std::string& watermarkText,
                                        std::array<std::unique_ptr<SignalGenerator>, kSourceCount> signals,
                                        std::string& error);

    // Renders the next block of every source's signal (host work, not the engine's).
    void prepareBlock(uint32_t frames);
    // Moves each source to where its path is at `seconds` and hands its block to the engine with its tick.
    void handOver(double seconds, uint32_t frames);

    // Where source i is at `seconds`.
    static Position pathPosition(size_t source, double seconds);

    // The scene ends in a lead-out at a lower master gain, so that its loudest sample lies before it (scene.cpp
    // says why and how much lower).
    static const float kLeadOutGainDb;
    // The block in whose course the master gain falls to the lead-out's, for a scene of `blocks` blocks of
    // `frames` frames whose last `leadFrames` frames, and the frame before them, must lie wholly in the lead-out:
    // the last block that ends before them (the first block when none does).
    static size_t leadOutBlock(size_t blocks, uint32_t frames, uint64_t leadFrames);
    // Lowers the listener's master gain to the lead-out's; the engine ramps to it across the next block.
    void startLeadOut();

private:
    struct Source {
        int id = -1;
        tavonuma::TavonumaProperty* handle = nullptr;
        std::unique_ptr<SignalGenerator> signal;
        std::vector<float> block;
    };

    explicit Scene(tavonuma::TavonumaEngine& engine) : engine_(engine) {}

    tavonuma::TavonumaEngine& engine_;
    std::array<Source, kSourceCount> sources_;
};

}  // namespace scene
