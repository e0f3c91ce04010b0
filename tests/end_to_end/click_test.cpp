// Nothing a host does between blocks makes the engine's output jump: moves, switches and room changes all reach
// the ears through ramps.
//
// The bound. The test signal is a 100 Hz tone. Through the engine's linear parts it stays a tone, whose output
// moves by at most P * 2 sin(pi f / fs) from one sample to the next (P: the largest output amplitude). Every change
// the engine makes on a host's behalf is a linear ramp over one block (a fade, a gain or an encoder direction), and
// a ramp between two states whose outputs stay within +-P moves the output by at most 2P over its L - 1 steps.
// Where a ramp starts or ends the signal has a corner, whose content is broadband; the binaural filters give
// broadband content G times the gain they give the tone (G is measured below through the same interface), so the
// ramp term is taken G times:
//
//     largest step <= P * (2 sin(pi f / fs) + G * 2 / (L - 1))
//
// With G about 9.5 and L = 256 the bound is under a tenth of P. A click, a change made without a ramp, moves the
// output by up to P in one sample: about ten times the bound.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine_host.h"

namespace zentaro::e2e {
namespace {

constexpr uint32_t kRate = 48000;
// The shortest block at this rate: every ramp is one block long, so this is where they are steepest.
constexpr uint32_t kFrameLen = 256;
constexpr double kToneHz = 100.0;
constexpr float kToneLevel = 0.1f;
constexpr size_t kBlocks = 240;  // 1.28 s
constexpr float kDistance = 2.0f;  // outside the near field

// One second of the tone.
std::vector<float> tone() { return sine(kRate, kToneLevel, kToneHz, 0, kRate); }

// G: the largest ratio, over a few directions and both ears, of the gain a static source's path gives white noise
// to the gain it gives the tone.
double broadbandOverToneGain() {
    double g = 0.0;
    for (double azimuth : {0.0, 45.0, 90.0, 135.0, 180.0}) {
        double gains[2][2];  // [noise, tone][ear]
        for (int kind : {0, 1}) {
            Host host(kRate, kFrameLen);
            const auto signal = kind == 0 ? noise(kRate, 3, kToneLevel / 4) : tone();
            placeAt(host.source(host.addSource(signal, 0.0f, 0.0f, 0.0f)), azimuth, kDistance);
            const auto out = host.render(kRate / kFrameLen);
            for (Ear e : {LEFT, RIGHT}) gains[kind][e] = rms(ear(out, e, kRate / 4)) / rms(signal);
        }
        for (Ear e : {LEFT, RIGHT}) g = std::max(g, gains[0][e] / gains[1][e]);
    }
    return g;
}

// Whether block k falls in the second half of a cycle of `period` blocks.
bool secondHalf(size_t k, size_t period) { return (k / period) % 2 == 1; }

// A scene with one source playing the tone, and what the host changes before each block.
struct Case {
    const char* name;
    std::function<void(Host&, int source)> setUp;
    std::function<void(Host&, int source, size_t block)> beforeBlock;
};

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
        {"the listener entering and leaving a reverberant room",
         [](Host& h, int s) {
             h.source(s).enableFeature(REVERB);
             const int room = h.addRoom({0.0f, 0.0f, 0.0f}, {8.0f, 4.0f, 8.0f}, kChurch);
             h.engine().getRoom(room)->setParam(kRoomReverbLevel, 6.0f);
         },
         [](Host& h, int, size_t k) { h.listener().setPosition(secondHalf(k, 9) ? 0.0f : 30.0f, 0.0f, 0.0f); }},
    };

    const double g = broadbandOverToneGain();
    const double toneStep = 2.0 * std::sin(M_PI * kToneHz / kRate);
    const double rampStep = 2.0 / (kFrameLen - 1.0);
    for (const Case& c : cases) {
        Host host(kRate, kFrameLen);
        ASSERT_TRUE(host.ok());
        const int source = host.addSource(tone(), 0.0f, 0.0f, kDistance);
        c.setUp(host, source);
        const auto out = host.render(kBlocks, [&](size_t k) { c.beforeBlock(host, source, k); });
        const double p = maxAbs(out);
        // Below the limiter's threshold, so that no gain but the ramps under test moves.
        ASSERT_LT(p, 0.9) << c.name;
        const double bound = p * (toneStep + g * rampStep);
        for (Ear e : {LEFT, RIGHT}) EXPECT_LE(maxStep(ear(out, e)), bound) << c.name << ", ear " << e;
    }
}

}  // namespace
}  // namespace zentaro::e2e
