#pragma once
// Parts of the scenes that the steady-block tests build through the public interface: the walls around the listener
// and the signals the sources play.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "allocation_counter.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api/tavonuma_keys.h"

namespace tavonuma::testing {

// A steel box wall 2 m from a listener at the origin: ahead, behind, right or left for `side` 0-3. Returns its id.
inline int buildWall(TavonumaEngine& engine, size_t side) {
    const float walls[4][3] = {{0, 0, 2}, {0, 0, -2}, {2, 0, 0}, {-2, 0, 0}};
    const float* at = walls[side % 4];
    const int id = engine.createOccluder();
    TavonumaProperty& wall = *engine.getOccluder(id);
    wall.setPosition(at[0], at[1], at[2]);
    wall.setSize(at[2] != 0 ? 3.0f : 0.2f, 3.0f, at[2] != 0 ? 0.2f : 3.0f);
    wall.setParam(occluder_key::TYPE, 1.0f);  // a box
    wall.setParam(occluder_key::STRATEGY, 0.0f);
    wall.setParam(occluder_key::MATERIAL, 10.0f);
    return id;
}

// A new mono source for the scenes, which span a few metres: gain -6 dB, distance decay from 1 m to 60 m. Returns
// its handle, or null when the engine refused it; its id goes to `id`.
inline TavonumaProperty* createSceneSource(TavonumaEngine& engine, int& id) {
    id = engine.createSource(1);
    TavonumaProperty* s = engine.getSource(id);
    if (s == nullptr) return nullptr;
    s->setParam(source_key::GAIN, -6.0f);
    s->setParam(source_key::MIN_DISTANCE, 1.0f);
    s->setParam(source_key::MAX_DISTANCE, 60.0f);
    return s;
}

// Signal `i` of a few: a tone with a little noise, different for each, long enough for eight blocks of `frameLen`
// samples read from any offset below 1001.
inline std::vector<float> sceneSignal(int i, uint32_t frameLen) {
    std::vector<float> x(8 * size_t{frameLen} + 1001 * static_cast<size_t>(i + 1));
    uint32_t seed = 777u + static_cast<uint32_t>(i);
    for (size_t n = 0; n < x.size(); ++n) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        x[n] = static_cast<float>(0.1 * std::sin(0.013 * (i + 1) * static_cast<double>(n)) + 0.02 * noise);
    }
    return x;
}

// The heap calls of one call of the engine: the measure that countedBlock applies to each audio call.
inline constexpr auto countHeapCalls = [](auto&& call) { return tolv::testing::heapCallsDuring(call); };

// One block's audio calls, each measured on its own: for every source of `ids` that `samplesOf(id)` gives a frame
// of `frameLen` samples (null: the source rests this block), its samples and its tick; then the stereo output into
// `out`. `measure(call)` runs one audio call and returns what it found (heap calls, system calls: anything that
// adds up with +=); returns the sum.
template <class Ids, class SamplesOf, class Measure>
auto measuredBlock(TavonumaEngine& engine, const Ids& ids, SamplesOf samplesOf, uint32_t frameLen,
                   std::vector<float>& out, Measure measure) {
    decltype(measure([] {})) made{};
    for (const int id : ids) {
        const float* frame = samplesOf(id);
        if (frame == nullptr) continue;
        made += measure([&] { engine.fillInputData(id, frame, frameLen, 1); });
        made += measure([&] { engine.updateSourceCount(id); });
    }
    made += measure([&] { engine.getEngineOut(out.data(), static_cast<int>(frameLen)); });
    return made;
}

// One block's audio calls as measuredBlock makes them, each counted on its own; returns the heap calls they made.
template <class Ids, class SamplesOf>
tolv::testing::HeapCalls countedBlock(TavonumaEngine& engine, const Ids& ids, SamplesOf samplesOf, uint32_t frameLen,
                                      std::vector<float>& out) {
    return measuredBlock(engine, ids, samplesOf, frameLen, out, countHeapCalls);
}

}  // namespace tavonuma::testing
