// A room rings as long at every sampling rate the engine accepts: the reverberation time read from the engine's
// output (Schroeder's backward-integrated energy decay) of a user-defined room and of a preset room, rate by rate.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine_host.h"

namespace zentaro::e2e {
namespace {

constexpr uint32_t kRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000};
constexpr double kExciteSeconds = 0.5;
constexpr double kTailSeconds = 3.5;
constexpr float kLevel = 0.05f;
constexpr uint32_t kUserDefined = 5;
// Room parameter keys: the six walls' materials and reflection rates.
constexpr int kFirstWallMaterial = 2;
constexpr int kFirstWallReflection = 9;
constexpr float kUserDefinedMaterial = 52.0f;

// Noise below about 2 kHz, the same sound at every rate: white noise through an 8th-order Butterworth low-pass
// (four bilinear sections, pre-warped), so every rate carries all of it.
std::vector<float> lowNoise(uint32_t rate, size_t n) {
    std::vector<float> x = noise(n, 5, 1.0f);
    const double fc = 2000.0, k = std::tan(M_PI * fc / rate);
    for (int s = 0; s < 4; ++s) {
        const double q = 1.0 / (2.0 * std::cos(M_PI * (2 * s + 1) / 16.0));
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double b0 = k * k * norm, b1 = 2.0 * b0, b2 = b0;
        const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (float& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = static_cast<float>(y);
        }
    }
    for (float& v : x) v *= kLevel / 0.3f;
    return x;
}

// Reverberation time (s) of the decay that follows `from` (frames): the backward-integrated energy of the left ear,
// a straight line fitted to it from -5 to -25 dB (T20) and extended to -60 dB.
double rt60(const std::vector<float>& stereo, size_t from, uint32_t rate) {
    const auto x = ear(stereo, LEFT, from);
    std::vector<double> edc(x.size() + 1, 0.0);
    for (size_t i = x.size(); i-- > 0;) edc[i] = edc[i + 1] + static_cast<double>(x[i]) * x[i];
    double st = 0, sy = 0, stt = 0, sty = 0;
    size_t n = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double db = 10.0 * std::log10(edc[i] / edc[0] + 1e-300);
        if (db > -5.0) continue;
        if (db < -25.0) break;
        const double t = static_cast<double>(i) / rate;
        st += t, sy += db, stt += t * t, sty += t * db, ++n;
    }
    if (n < 2) return 0.0;
    const double slope = (n * sty - st * sy) / (n * stt - st * st);
    return -60.0 / slope;
}

struct Room {
    const char* name;
    uint32_t preset;
};

// The room around the listener, a source inside it playing low noise for half a second and then silence (it stays
// playing: only the room's decay follows).
double roomRt60(uint32_t rate, const Room& room) {
    const uint32_t frameLen = rate == 192000 ? 2048 : 1024;
    Host host(rate, frameLen);
    const int roomId = host.addRoom({0.0f, 0.0f, 0.0f}, {12.0f, 4.0f, 9.0f}, room.preset);
    if (room.preset == kUserDefined) {
        auto& r = *host.engine().getRoom(roomId);
        for (int w = 0; w < 6; ++w) {
            r.setParam(kFirstWallMaterial + w, kUserDefinedMaterial);
            r.setParam(kFirstWallReflection + w, 0.93f);
        }
    }
    const auto excite = static_cast<size_t>(kExciteSeconds * rate);
    std::vector<float> signal = lowNoise(rate, excite);
    signal.resize(static_cast<size_t>((kExciteSeconds + kTailSeconds) * rate) + 2 * frameLen, 0.0f);
    const int id = host.addSource(signal, 1.0f, 0.0f, 2.0f);
    host.source(id).disableFeature(SPATIALIZER);
    host.source(id).enableFeature(REVERB);
    const size_t blocks = signal.size() / frameLen - 1;
    const auto out = host.render(blocks);
    // From 50 ms after the excitation ends: the direct sound has passed.
    return rt60(out, excite + static_cast<size_t>(0.05 * rate), rate);
}

TEST(RoomReverbAcrossRates, AUserDefinedRoomAndAPresetRoomRingAsLongAtEveryRate) {
    const Room rooms[] = {{"user-defined", kUserDefined}, {"church", kChurch}};
    std::array<std::vector<double>, 2> times;
    for (size_t r = 0; r < 2; ++r)
        for (uint32_t rate : kRates) times[r].push_back(roomRt60(rate, rooms[r]));
    const size_t at48k = 7;
    std::printf("rate (Hz)   RT60 %s (s)   RT60 %s (s)\n", rooms[0].name, rooms[1].name);
    for (size_t i = 0; i < std::size(kRates); ++i)
        std::printf("%6u      %.3f (%+.1f %%)      %.3f (%+.1f %%)\n", kRates[i], times[0][i],
                    100.0 * (times[0][i] / times[0][at48k] - 1.0), times[1][i],
                    100.0 * (times[1][i] / times[1][at48k] - 1.0));
    for (size_t r = 0; r < 2; ++r) {
        ASSERT_GT(times[r][at48k], 0.3) << rooms[r].name << ": a reverberant room";
        for (size_t i = 0; i < std::size(kRates); ++i)
            EXPECT_NEAR(times[r][i], times[r][at48k], 0.1 * times[r][at48k]) << rooms[r].name << " " << kRates[i];
    }
}

}  // namespace
}  // namespace zentaro::e2e
