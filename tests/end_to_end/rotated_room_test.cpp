// A room is the box it is turned into: a source or a listener inside the turned box hears the room's reverb, one
// that lies outside it does not, even where the box before its turn would have held it or left it out. What a host
// hears decides it: whether the room still rings after the source falls silent.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine_host.h"

namespace zentaro::e2e {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameLen = 1024;
constexpr size_t kPlayBlocks = 24;  // about half a second of noise
constexpr size_t kTailBlocks = 24;  // then silence, while the room rings out

// A church 10 m along its own x, 4 m high and 2 m along its own z, turned a quarter about +y: its length now runs
// along the world's z (from -5 to 5 m) and its width along the world's x (from -1 to 1 m).
constexpr std::array<float, 3> kRoomSize = {10.0f, 4.0f, 2.0f};
constexpr float kQuarterAboutY[4] = {0.0f, 0.70710677f, 0.0f, 0.70710677f};

struct Placement {
    const char* what;
    std::array<float, 3> listener;
    std::array<float, 3> source;
    bool reverberates;  // both inside the turned room
};

// The level (RMS, both ears) of the output from 0.1 s after the source falls silent to the end: the room's tail, or
// nothing when the source sent nothing to it.
double tailLevel(const Placement& p) {
    Host host(kRate, kFrameLen);
    if (!host.ok()) return -1.0;
    const int room = host.addRoom({0.0f, 0.0f, 0.0f}, kRoomSize, kChurch);
    host.engine().getRoom(room)->setRotation(kQuarterAboutY[0], kQuarterAboutY[1], kQuarterAboutY[2],
                                             kQuarterAboutY[3]);
    host.listener().setPosition(p.listener[0], p.listener[1], p.listener[2]);
    const int source = host.addSource(noise(kPlayBlocks * kFrameLen, 7, 0.3f), p.source[0], p.source[1], p.source[2]);
    host.source(source).enableFeature(REVERB);
    const auto out = host.render(kPlayBlocks + kTailBlocks, [&](size_t k) {
        if (k == kPlayBlocks) host.mute(source);
    });
    const size_t from = kPlayBlocks * kFrameLen + kRate / 10;
    return rms(std::vector<float>(out.begin() + static_cast<std::ptrdiff_t>(2 * from), out.end()));
}

TEST(RotatedRoom, OnlyASourceAndAListenerInsideTheTurnedRoomHearItsReverb) {
    const Placement cases[] = {
        // 4 m ahead lies in the room's length once it is turned (and beyond its width before).
        {"the source 4 m ahead, inside only as turned", {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 4.0f}, true},
        // 4 m to the right lay in the room's length before the turn; now it is beyond its width.
        {"the source 4 m to the right, outside only as turned", {0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}, false},
        {"the listener 4 m behind, inside only as turned", {0.0f, 0.0f, -4.0f}, {0.0f, 0.0f, 0.5f}, true},
        {"the listener 4 m to the left, outside only as turned", {-4.0f, 0.0f, 0.0f}, {-0.5f, 0.0f, 0.0f}, false},
        // Both inside the room with or without its turn: the scene rings at all.
        {"both near the centre, inside either way", {0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 0.5f}, true},
    };
    for (const Placement& p : cases) {
        const double tail = tailLevel(p);
        ASSERT_GE(tail, 0.0) << p.what;
        if (p.reverberates) {
            EXPECT_GT(db(tail), -50.0) << p.what << ": the church rings on after the source stops";
        } else {
            EXPECT_LT(tail, 1e-6) << p.what << ": nothing rings after the source stops, yet the tail is at "
                                  << db(tail) << " dB";
        }
    }
}

}  // namespace
}  // namespace zentaro::e2e
