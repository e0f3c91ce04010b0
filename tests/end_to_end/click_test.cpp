// Nothing a host does between blocks makes the engine's output jump: moves, switches, room changes and the end of
// its last source all reach the ears through ramps (the bound is explained in click_bound.h).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "click_bound.h"

namespace zentaro::e2e {
namespace {

using namespace clicks;

// Whether block k falls in the second half of a cycle of `period` blocks.
bool secondHalf(size_t k, size_t period) { return (k / period) % 2 == 1; }

// A scene with one source playing the tone (or `signal`), and what the host changes before each block.
struct Case {
    const char* name;
    std::function<void(Host&, int source)> setUp;
    std::function<void(Host&, int source, size_t block)> beforeBlock;
    std::vector<float> signal = tone();
};

// Where the last source's sound ends in the cases that end it, and where it sounds again after being set aside.
constexpr size_t kEnd = 100;
constexpr size_t kResume = 130;

TEST(NoClicks, HostChangesBetweenBlocksMoveTheOutputNoFasterThanTheToneAndTheRampsAllow) {
    const Case cases[] = {
        {"a source circling the listener, jumping 40 degrees every block", [](Host&, int) {},
         [](Host& h, int s, size_t k) { placeAt(h.source(s), 40.0 * static_cast<double>(k), kDistance); }},
        {"a source switched between spatialised and plain", [](Host&, int) {},
         [](Host& h, int s, size_t k) {
             if (secondHalf(k, 7)) h.source(s).disableFeature(SPATIALIZER);
             else h.source(s).enableFeature(SPATIALIZER);
         }},
        {"a source jumping into, through and out of the near field",
         [](Host& h, int s) { h.source(s).enableFeature(NEARFIELD); },
         [](Host& h, int s, size_t k) {
             static const double distances[] = {2.0, 0.9, 0.6, 0.3, 0.15, 0.05, 0.3, 0.7, 1.5};
             placeAt(h.source(s), 60.0, distances[(k / 5) % std::size(distances)]);
         }},
        {"the near field switched on and off for a source close to the head",
         [](Host& h, int s) { placeAt(h.source(s), 90.0, 0.2); },
         [](Host& h, int s, size_t k) {
             if (secondHalf(k, 6)) h.source(s).enableFeature(NEARFIELD);
             else h.source(s).disableFeature(NEARFIELD);
         }},
        {"the listener entering and leaving a reverberant room", reverberantRoom,
         [](Host& h, int, size_t k) { h.listener().setPosition(secondHalf(k, 9) ? 0.0f : 30.0f, 0.0f, 0.0f); }},
        // The last source's sound ends cleanly, so every step after it would be the engine's: the room's tail
        // and what the chain still holds must ring out, not stop.
        {"the last source in a reverberant room stopping", reverberantRoom,
         [](Host& h, int s, size_t k) {
             if (k == kEnd) h.stop(s);
         },
         toneWithGap(kBlocks, kEnd)},
        {"the last source in a reverberant room set aside, then sounding again", reverberantRoom,
         [](Host& h, int s, size_t k) {
             if (k == kEnd || k == kResume) h.pause(s, k == kEnd);
         },
         toneWithGap(kBlocks, kEnd, kResume)},
        {"the last source in a reverberant room destroyed", reverberantRoom,
         [](Host& h, int s, size_t k) {
             if (k == kEnd) h.destroy(s);
         },
         toneWithGap(kBlocks, kEnd)},
        {"the last source in the open stopping", [](Host&, int) {},
         [](Host& h, int s, size_t k) {
             if (k == kEnd) h.stop(s);
         },
         toneWithGap(kBlocks, kEnd)},
    };

    const double g = broadbandOverToneGain();
    for (const Case& c : cases) {
        Host host(kRate, kFrameLen);
        ASSERT_TRUE(host.ok());
        const int source = host.addSource(c.signal, 0.0f, 0.0f, kDistance);
        c.setUp(host, source);
        const auto out = host.render(kBlocks, [&](size_t k) { c.beforeBlock(host, source, k); });
        const double p = maxAbs(out);
        // Below the limiter's threshold, so that no gain but the ramps under test moves.
        ASSERT_LT(p, 0.9) << c.name;
        for (Ear e : {LEFT, RIGHT}) EXPECT_LE(maxStep(ear(out, e)), bound(p, g)) << c.name << ", ear " << e;
    }
}

}  // namespace
}  // namespace zentaro::e2e
