// The direction cells that the ambisonic encoders of every engine in the process share: the first request for a
// cell fixes its gains from its own direction, and no request ever waits for another thread, not even for one
// still writing the gains of the cell asked for.
#include "codec/direction_cells.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "race_rounds.h"

namespace tolv::codec {
namespace {

// Gains that name their direction: every request can tell whose direction its gains came from.
void directionAsGains(float theta, float phi, float* g) {
    for (size_t k = 0; k < DirectionCells::kGains; ++k) g[k] = k % 2 == 0 ? theta + k : phi - k;
}

DirectionCells::Gains gainsOf(float theta, float phi) {
    DirectionCells::Gains g{};
    directionAsGains(theta, phi, g.data());
    return g;
}

DirectionCells::Gains copy(const float* g) {
    DirectionCells::Gains out{};
    std::copy(g, g + DirectionCells::kGains, out.begin());
    return out;
}

// A writer that stops inside its first call until the test opens the gate: the cell stays claimed and unfilled
// for as long as the test wants.
struct Gate {
    std::atomic<bool> writing{false};
    std::atomic<bool> open{false};
    std::atomic<int> calls{0};

    // Closed again, no call seen: each run of a test starts from here, however often the tests are repeated.
    void close() {
        writing = false;
        open = false;
        calls = 0;
    }
};
Gate gGate;

void gatedWriter(float theta, float phi, float* g) {
    if (gGate.calls.fetch_add(1) == 0) {
        gGate.writing = true;
        while (!gGate.open) std::this_thread::yield();
    }
    directionAsGains(theta, phi, g);
}

TEST(DirectionCells, ARequestFindingItsCellBeingFilledGetsTheFirstDirectionsGainsWithoutWaiting) {
    gGate.close();
    DirectionCells cells(8, gatedWriter);
    std::thread first([&] {
        DirectionCells::Gains own{};
        cells.gains(3, 10.0f, 20.0f, own);
    });
    while (!gGate.writing) std::this_thread::yield();

    // The second request runs while the first one is held inside its write. Had it waited for the first, it would
    // still be waiting when the test gives up on it: asleep, or spinning for seconds (see race_rounds.h); a busy
    // machine that merely keeps it from a core is waited for.
    std::atomic<bool> answered{false};
    std::atomic<const tolv::testing::WatchedThread*> asking{nullptr};
    DirectionCells::Gains own{};
    const float* got = nullptr;
    std::thread second([&] {
        const tolv::testing::WatchedThread self;
        asking = &self;
        got = cells.gains(3, 10.4f, 19.7f, own);
        answered = true;
        while (asking.load() != nullptr) std::this_thread::yield();  // the watch reads `self` until then
    });
    while (asking.load() == nullptr) std::this_thread::yield();
    const bool answeredWhileTheFirstWrote =
        tolv::testing::waitForWorker(*asking.load(), [&] { return answered.load(); });
    asking = nullptr;
    gGate.open = true;
    second.join();
    first.join();

    EXPECT_TRUE(answeredWhileTheFirstWrote);
    // Its own storage, holding the gains of the direction that claimed the cell first, not of its own.
    EXPECT_EQ(got, own.data());
    EXPECT_EQ(own, gainsOf(10.0f, 20.0f));
    // Filled now: the table's own gains, the same.
    DirectionCells::Gains later{};
    const float* kept = cells.gains(3, 9.6f, 20.4f, later);
    EXPECT_NE(kept, later.data());
    EXPECT_EQ(copy(kept), gainsOf(10.0f, 20.0f));
}

TEST(DirectionCells, ThreadsRacingForFreshCellsAllGetTheGainsOfTheDirectionThatCameFirst) {
    constexpr size_t kCells = 2000;
    constexpr int kThreads = 4;
    DirectionCells cells(kCells, directionAsGains);
    const auto theta = [](int t, size_t c) { return static_cast<float>(c) + 0.1f * static_cast<float>(t); };
    const auto phi = [](int t) { return -30.0f + static_cast<float>(t); };
    std::vector<std::vector<DirectionCells::Gains>> seen(kThreads, std::vector<DirectionCells::Gains>(kCells));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            DirectionCells::Gains own{};
            for (size_t c = 0; c < kCells; ++c) seen[t][c] = copy(cells.gains(c, theta(t, c), phi(t), own));
        });
    }
    for (auto& thread : threads) thread.join();

    for (size_t c = 0; c < kCells; ++c) {
        DirectionCells::Gains own{};
        const DirectionCells::Gains kept = copy(cells.gains(c, 0.5f, 0.5f, own));
        int firsts = 0;
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(seen[t][c], kept) << "cell " << c << ", thread " << t;
            firsts += kept == gainsOf(theta(t, c), phi(t));
        }
        EXPECT_EQ(firsts, 1) << "cell " << c;
    }
}

// Angles that are not finite count as 0, so a cell is never left holding what reads as "empty" or "filled".
TEST(DirectionCells, ANonFiniteFirstDirectionFillsItsCellWithTheGainsOfZero) {
    const float allOnesNan = std::bit_cast<float>(0xffffffffu);
    const float quietNan = std::bit_cast<float>(0x7fc00000u);
    const float inf = INFINITY;
    const struct {
        float theta, phi;
        DirectionCells::Gains gains;
    } cases[] = {
        {allOnesNan, allOnesNan, gainsOf(0.0f, 0.0f)},
        {quietNan, quietNan, gainsOf(0.0f, 0.0f)},
        {inf, 12.0f, gainsOf(0.0f, 12.0f)},
        {40.0f, -inf, gainsOf(40.0f, 0.0f)},
    };
    DirectionCells cells(4, directionAsGains);
    for (size_t c = 0; c < 4; ++c) {
        DirectionCells::Gains own{};
        EXPECT_EQ(copy(cells.gains(c, cases[c].theta, cases[c].phi, own)), cases[c].gains) << c;
        // The cell is filled: a later direction gets the same gains from the table.
        DirectionCells::Gains later{};
        const float* kept = cells.gains(c, 5.0f, 5.0f, later);
        EXPECT_NE(kept, later.data()) << c;
        EXPECT_EQ(copy(kept), cases[c].gains) << c;
    }
}

}  // namespace
}  // namespace tolv::codec
