#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "block_source.h"
#include "filters/biquad_filter.h"
#include "filters/biquad_lanes.h"
#include "filters/biquad_lanes_wide.h"
#include "simd_backends.h"

namespace tolv::filters {
namespace {

using Rig = testing::Rig<BiQuadFilter>;

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One lane as the filter's own loop computes it: direct form II, coefficients held or moved by a running sum, the
// state flushed every 16 samples, an output that is not finite published as 0.
void plainLane(BiquadLane& l, size_t n) {
    std::array<float, 5> step{}, acc{};
    for (size_t k = 0; k < 5 && n > 1; ++k) step[k] = (l.next[k] - l.last[k]) / static_cast<float>(n - 1);
    for (size_t i = 0; i < n; ++i) {
        std::array<float, 5> c = l.next;
        if (!l.steady)
            for (size_t k = 0; k < 5; ++k) c[k] = l.last[k] + acc[k];
        const float w = l.x[i] - c[0] * l.z1 - c[1] * l.z2;
        l.y[i] = c[2] * w + c[3] * l.z1 + c[4] * l.z2;
        if (!std::isfinite(l.y[i])) l.y[i] = 0.0f;
        l.z2 = l.z1;
        l.z1 = w;
        for (size_t k = 0; k < 5; ++k) acc[k] += step[k];
        if (i % 16 == 15) {
            l.z1 = simd::flushTiny(l.z1);
            l.z2 = simd::flushTiny(l.z2);
        }
    }
}

// Runs `count` lanes of random coefficients, states and samples through `run` and compares every lane with its own
// loop, for every way the lanes' coefficients can behave and for lengths around the vector width and the flush.
template <typename Run>
void expectEveryLaneGetsTheBitsOfItsOwnLoop(Run run, size_t maxCount) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coeff(-0.9f, 0.9f);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    // How the lanes' coefficients behave: alternately held and moving, all held, all moving, and alternately with
    // the first (held) lane holding a coefficient of -0.
    enum Pattern { ALTERNATE, ALL_HELD, ALL_MOVING, HELD_NEGATIVE_ZERO };
    for (Pattern pattern : {ALTERNATE, ALL_HELD, ALL_MOVING, HELD_NEGATIVE_ZERO}) {
        for (size_t count = 1; count <= maxCount; ++count) {
            for (size_t n : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 64u, 257u}) {
                std::vector<BiquadLane> lanes(count), plain(count);
                std::vector<std::vector<float>> x(count, std::vector<float>(n)),
                    y(count, std::vector<float>(n, 9.0f)), yPlain(count, std::vector<float>(n, 9.0f));
                for (size_t k = 0; k < count; ++k) {
                    BiquadLane& l = lanes[k];
                    for (size_t c = 0; c < 5; ++c) {
                        l.last[c] = 0.5f * coeff(rng);
                        l.next[c] = 0.5f * coeff(rng);
                    }
                    l.steady = pattern == ALL_HELD || (pattern != ALL_MOVING && k % 2 == 0);
                    if (pattern == HELD_NEGATIVE_ZERO && k == 0) l.next[3] = -0.0f;
                    // Two lanes, one in each half, decay from a tiny state through the flush threshold.
                    const bool tail = k % 4 == 3;
                    l.z1 = tail ? 3e-20f : sample(rng);
                    l.z2 = tail ? -2e-20f : sample(rng);
                    for (float& v : x[k]) v = tail ? 0.0f : sample(rng);
                    // One lane meets an infinite sample halfway: its outputs from there on are not finite.
                    if (k == 1 && n > 2) x[k][n / 2] = std::numeric_limits<float>::infinity();
                    l.x = x[k].data();
                    l.y = y[k].data();
                    plain[k] = l;
                    plain[k].y = yPlain[k].data();
                    plainLane(plain[k], n);
                }
                run(lanes.data(), count, n);
                for (size_t k = 0; k < count; ++k) {
                    EXPECT_TRUE(sameBits(y[k], yPlain[k]))
                        << "pattern " << pattern << ", " << count << " lanes, " << n << " samples, lane " << k;
                    EXPECT_TRUE(sameBits(lanes[k].z1, plain[k].z1) && sameBits(lanes[k].z2, plain[k].z2))
                        << "pattern " << pattern << ", " << count << " lanes, " << n << " samples, lane " << k;
                }
            }
        }
    }
}

template <typename B>
class BiquadLanesKernel : public ::testing::Test {};
TYPED_TEST_SUITE(BiquadLanesKernel, test::SimdBackends, test::SimdBackendName);

TYPED_TEST(BiquadLanesKernel, EveryLaneGetsTheBitsOfItsOwnLoop) {
    expectEveryLaneGetsTheBitsOfItsOwnLoop(runBiquadLanes<TypeParam>, kMaxBiquadLanes);
}

TEST(BiquadLanesWide, EveryLaneGetsTheBitsOfItsOwnLoop) {
    if (!wide::available())
        GTEST_SKIP() << "the 256-bit kernels do not run here (no 256-bit vectors, or the scalar backend forced)";
    expectEveryLaneGetsTheBitsOfItsOwnLoop(wide::runBiquadLanes, kMaxBiquadLanes);
}

// A filter that runs its blocks alone and one whose blocks are run ahead side by side must give the same bits,
// block after block, through designs that move and hold, a loud input sample that is not finite and a tail.
TEST(BiQuadFilterSideBySide, KeptBlocksGiveTheBitsOfBlocksRunAlone) {
    constexpr size_t kFilters = kMaxBiquadLanes;
    constexpr size_t kLength = 64;
    std::vector<std::shared_ptr<BiQuadFilter>> alone, ahead;
    std::vector<Rig> aloneRigs, aheadRigs;
    for (size_t k = 0; k < kFilters; ++k) {
        for (auto* set : {&alone, &ahead}) {
            auto f = std::make_shared<BiQuadFilter>("eq");
            f->setSampleRate(48000);
            set->push_back(f);
        }
        aloneRigs.emplace_back(alone[k]);
        aheadRigs.emplace_back(ahead[k]);
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int block = 0; block < 24; ++block) {
        std::vector<std::shared_ptr<const basic::Frame>> inputs(kFilters);
        std::vector<std::vector<float>> x(kFilters, std::vector<float>(kLength));
        for (size_t k = 0; k < kFilters; ++k) {
            // Filter k takes a new design every (k + 1)th block and holds it in between; from block 16 on the
            // input is silent and the states decay.
            if (block % static_cast<int>(k + 1) == 0) {
                const BiQuadFilter::Param p{-6.0f, 500.0f + 300.0f * static_cast<float>(block + k), 0.7f};
                const char* key = k % 2 ? "low_pass" : "high_shelving";
                EXPECT_EQ(alone[k]->setParam(key, &p, 3), ahead[k]->setParam(key, &p, 3));
            }
            for (float& v : x[k]) v = block < 16 ? sample(rng) : 0.0f;
            if (block == 5 && k == 2) x[k][10] = std::numeric_limits<float>::infinity();
            auto frame = basic::Frame::create(1, 48000, kLength);
            frame->getRaw() = x[k];
            inputs[k] = frame;
        }
        std::vector<BiQuadFilter*> raw;
        for (auto& f : ahead) raw.push_back(f.get());
        BiQuadFilter::prepareSideBySide(raw.data(), inputs.data(), kFilters);
        for (size_t k = 0; k < kFilters; ++k) {
            const auto a = aloneRigs[k].run(x[k]);
            const auto b = aheadRigs[k].run(x[k]);
            EXPECT_TRUE(sameBits(a, b)) << "block " << block << ", filter " << k;
            EXPECT_TRUE(ahead[k]->lastBlockRanAhead()) << "block " << block << ", filter " << k;
            EXPECT_FALSE(alone[k]->lastBlockRanAhead());
            EXPECT_TRUE(sameBits(alone[k]->z1(), ahead[k]->z1()) && sameBits(alone[k]->z2(), ahead[k]->z2()))
                << "block " << block << ", filter " << k;
        }
    }
    for (const auto& f : ahead) EXPECT_EQ(f->z1(), 0.0f) << "the tail ends in an exact zero state";
}

TEST(BiQuadFilterSideBySide, ABlockRunAheadOnOtherSamplesOrDesignIsComputedAnew) {
    const std::vector<float> x{0.5f, -0.25f, 0.75f, 1.0f, -1.0f, 0.125f, 0.0f, 0.3f};
    // A low pass that has run one block, so that its state is not zero; `cutOff` is designed before the next.
    auto filterOf = [&x](float cutOff) {
        auto f = std::make_shared<BiQuadFilter>("eq");
        f->setSampleRate(48000);
        const BiQuadFilter::Param p{0.0f, 2000.0f, 0.7f};
        f->setParam("low_pass", &p, 3);
        Rig rig(f);
        rig.run(x);
        const BiQuadFilter::Param next{0.0f, cutOff, 0.7f};
        f->setParam("low_pass", &next, 3);
        return rig;
    };
    struct Case {
        const char* what;
        std::vector<float> ranAhead;  // the samples the run ahead was given
        float cutOffAfter;            // the design made between the run ahead and the block
        bool taken;
    };
    const Case cases[] = {
        {"the same samples and design", x, 2000.0f, true},
        {"other samples", {0.5f, -0.25f, 0.75f, 1.0f, -1.0f, 0.125f, 0.0f, 0.31f}, 2000.0f, false},
        {"another length", {0.5f, -0.25f, 0.75f, 1.0f}, 2000.0f, false},
        {"a new design in between", x, 3000.0f, false},
    };
    for (const auto& c : cases) {
        Rig reference = filterOf(c.cutOffAfter);
        const auto expected = reference.run(x);

        Rig rig = filterOf(2000.0f);
        BiQuadFilter* f = rig.element.get();
        auto frame = basic::Frame::create(1, 48000, c.ranAhead.size());
        frame->getRaw() = c.ranAhead;
        std::shared_ptr<const basic::Frame> input = frame;
        BiQuadFilter::prepareSideBySide(&f, &input, 1);
        const BiQuadFilter::Param after{0.0f, c.cutOffAfter, 0.7f};
        f->setParam("low_pass", &after, 3);
        EXPECT_TRUE(sameBits(rig.run(x), expected)) << c.what;
        EXPECT_TRUE(sameBits(f->z1(), reference.element->z1()) && sameBits(f->z2(), reference.element->z2()))
            << c.what;
        EXPECT_EQ(f->lastBlockRanAhead(), c.taken) << c.what;
    }
}

// A shelf feeding a low pass, both run ahead (the low pass from the shelf's block run ahead), against the same chain
// run alone: the same bits, with the low pass taking its block, also in a block whose input holds an infinity (the
// shelf publishes it as 0, and the low pass must read what the shelf publishes).
TEST(BiQuadFilterSideBySide, AFilterRunAheadFromAnotherFilterReadsWhatThatFilterPublishes) {
    constexpr size_t kLength = 32;
    struct Chain {
        std::shared_ptr<testing::BlockSource> source = std::make_shared<testing::BlockSource>();
        std::shared_ptr<BiQuadFilter> shelf = std::make_shared<BiQuadFilter>("shelf");
        std::shared_ptr<BiQuadFilter> lowPass = std::make_shared<BiQuadFilter>("low_pass");
        Chain() {
            source->connect(shelf);
            shelf->connect(lowPass);
            for (auto* f : {shelf.get(), lowPass.get()}) f->setSampleRate(48000);
            const BiQuadFilter::Param hs{-6.0f, 2000.0f, 0.7f}, lp{0.0f, 3000.0f, 0.7f};
            shelf->setParam("high_shelving", &hs, 3);
            lowPass->setParam("low_pass", &lp, 3);
        }
        std::vector<float> run(const std::vector<float>& x) {
            source->push(x);
            shelf->process();
            return lowPass->process()->getRaw();
        }
    };
    Chain alone, ahead;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int block = 0; block < 6; ++block) {
        std::vector<float> x(kLength);
        for (float& v : x) v = sample(rng);
        if (block == 3) x[7] = std::numeric_limits<float>::infinity();
        auto frame = basic::Frame::create(1, 48000, kLength);
        frame->getRaw() = x;
        std::shared_ptr<const basic::Frame> input = frame;
        BiQuadFilter* shelf = ahead.shelf.get();
        BiQuadFilter::prepareSideBySide(&shelf, &input, 1);
        std::shared_ptr<const basic::Frame> shelved = ahead.shelf->blockRunAhead();
        ASSERT_TRUE(shelved) << "block " << block;
        BiQuadFilter* lowPass = ahead.lowPass.get();
        BiQuadFilter::prepareSideBySide(&lowPass, &shelved, 1);
        EXPECT_TRUE(sameBits(ahead.run(x), alone.run(x))) << "block " << block;
        EXPECT_TRUE(ahead.shelf->lastBlockRanAhead() && ahead.lowPass->lastBlockRanAhead()) << "block " << block;
    }
}

}  // namespace
}  // namespace tolv::filters
