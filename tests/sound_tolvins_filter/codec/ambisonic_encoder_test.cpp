/*
 * Tests for the ambisonic encoder at three levels: AmbiAngle folding any direction onto a
 * one-degree grid with a cell for each pole, AmbiEncodeParams building the basis and caching gains
 * per cell in a table shared across threads, and the AmbisonicEncoder element driven block by
 * block through a Rig. The element remembers the direction of the block before, so each test sets
 * a direction and then runs a block. The block ramps from the remembered gains to the new ones,
 * and later blocks hold them. The crowd test checks that frames and the sums added into a mixer
 * buffer keep the exact bits of the one-source path, however the frames are written.
 */
#include "codec/ambisonic_encoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "codec/ambisonic_encode_params.h"
#include "codec_rig.h"

namespace tolv::codec {
namespace {

using testing::planarFrame;
using testing::Rig;

// Index of an off-pole cell: each azimuth owns a column of PHI_INDEX_NUM cells, and elevation -89
// sits at offset 0 of its column. The poles are left to their own indices.
constexpr uint32_t cell(uint32_t azimuth, int elevation) {
    return azimuth * AmbiAngle::PHI_INDEX_NUM + static_cast<uint32_t>(elevation + 89);
}

// The cases expect rounding before wrapping: 359.6 rounds to 360 and wraps to 0, while -0.6 rounds
// to -1, which is 359. Elevations past a pole reflect (91 gives 89, -95 gives -85, 100 gives 80,
// 180 gives 0), 270 lands on the south pole, and infinities or NaN fold to 0.
TEST(AmbiAngle, DirectionsFoldOntoTheOneDegreeGridAndThePoles) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float theta, phi;
        uint32_t index;
    };
    const Case cases[] = {
        {0.0f, 0.0f, cell(0, 0)},
        {359.6f, 0.0f, cell(0, 0)},
        {-0.4f, 0.0f, cell(0, 0)},
        {-0.6f, 0.0f, cell(359, 0)},
        {720.2f, 0.0f, cell(0, 0)},
        {30.0f, 91.0f, cell(30, 89)},
        {30.0f, -95.0f, cell(30, -85)},
        {30.0f, 270.0f, AmbiAngle::SOUTH_POLE_INDEX},
        {30.0f, 100.0f, cell(30, 80)},
        {123.0f, 90.0f, AmbiAngle::NORTH_POLE_INDEX},
        {12.0f, 89.6f, AmbiAngle::NORTH_POLE_INDEX},
        {12.0f, -90.0f, AmbiAngle::SOUTH_POLE_INDEX},
        {12.0f, 450.0f, AmbiAngle::NORTH_POLE_INDEX},
        {12.0f, 180.0f, cell(12, 0)},
        {-1.0f, -1.0f, cell(359, -1)},
        {inf, 0.0f, cell(0, 0)},
        {nan, nan, cell(0, 0)},
        {10.0f, -inf, cell(10, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AmbiAngle::getIndexFromAngle(c.theta, c.phi), c.index) << c.theta << ", " << c.phi;
    }
    // Rounded angles come back folded. At a pole the azimuth is reported as 0, as the 45, 89.6
    // case shows.
    EXPECT_EQ(AmbiAngle::getRoundedAngle(30.0f, 100.0f), std::make_pair(30, 80));
    EXPECT_EQ(AmbiAngle::getRoundedAngle(45.0f, 89.6f), std::make_pair(0, 90));
    EXPECT_EQ(AmbiAngle::getRoundedAngle(-0.6f, -95.0f), std::make_pair(359, -85));
}

// Each fold must land below TOTAL_INDEX_NUM, for either angle huge or both at once.
TEST(AmbiAngle, HugeAnglesFoldPromptlyToACellInsideTheGrid) {
    for (float a : {1e10f, -1e10f, 1e30f, -3.4e38f, 3.4e38f}) {
        EXPECT_LT(AmbiAngle::getIndexFromAngle(a, 0.0f), AmbiAngle::TOTAL_INDEX_NUM) << a;
        EXPECT_LT(AmbiAngle::getIndexFromAngle(0.0f, a), AmbiAngle::TOTAL_INDEX_NUM) << a;
        EXPECT_LT(AmbiAngle::getIndexFromAngle(a, a), AmbiAngle::TOTAL_INDEX_NUM) << a;
    }
    // 1e10 is a multiple of 360 plus 280 exactly.
    EXPECT_EQ(AmbiAngle::getIndexFromAngle(1e10f, 0.0f), cell(static_cast<uint32_t>(std::fmod(1e10, 360.0)), 0));
    // The gains of a huge angle are those of the direction it folds to, not of its rounded radian value.
    const auto folded = AmbiEncodeParams().getAmbiBasis(280.0f, 0.0f),
               huge = AmbiEncodeParams().getAmbiBasis(1e10f, 0.0f);
    // All 16 third-order gains are compared.
    for (size_t c = 0; c < 16; ++c) EXPECT_NEAR(huge[c], folded[c], 1e-6) << c;
}

// Expected values for the third-order basis at the default order: W is 1 unscaled, X is 0 at
// azimuth 90 and Y is 1. Straight up, only the zonal channels Z, R and K are 1.
TEST(AmbiEncodeParams, BasisHasTheSemiNormalisedValuesAtSpotDirections) {
    AmbiEncodeParams p;
    const auto left = p.getAmbiBasis(90.0f, 0.0f);
    ASSERT_EQ(left.size(), 16u);
    EXPECT_FLOAT_EQ(left[0], 1.0f);
    EXPECT_NEAR(left[1], 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(left[2], 1.0f);   // Y: left
    EXPECT_FLOAT_EQ(left[4], -0.5f);  // R on the horizon
    EXPECT_NEAR(left[7], -0.8660254f, 1e-6);
    EXPECT_NEAR(left[15], -0.7905694f, 1e-6);  // Q = 0.79 sin 3a
    const auto up = p.getAmbiBasis(37.0f, 90.0f);
    EXPECT_FLOAT_EQ(up[3], 1.0f);  // Z
    EXPECT_FLOAT_EQ(up[4], 1.0f);  // R
    EXPECT_FLOAT_EQ(up[9], 1.0f);  // K
    for (int c : {1, 2, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}) EXPECT_NEAR(up[c], 0.0f, 1e-7) << c;
    // Lower orders keep the leading entries.
    ASSERT_TRUE(p.setAmbiOrder(1));
    // At order 1 the basis is cut to its first four entries, (order + 1) squared.
    EXPECT_EQ(p.getAmbiBasis(90.0f, 0.0f), std::vector<float>(left.begin(), left.begin() + 4));
    // Orders 0 and 4 are refused and the order stays at 1, so the channel count stays 4.
    EXPECT_FALSE(p.setAmbiOrder(0));
    EXPECT_FALSE(p.setAmbiOrder(4));
    EXPECT_EQ(p.getChannel(), 4u);
}

// The gains a request for a direction gets, copied out of wherever they are.
std::vector<float> cellGains(float theta, float phi) {
    AmbiEncodeParams::CellGains own{};
    const float* g = AmbiEncodeParams::getAmbiEncodeParams(theta, phi, own);
    return {g, g + AmbiEncodeParams::CACHE_CHANNELS};
}

// The first request for a cell fixes its gains for every later request, even when several threads
// fill the cell at once.
TEST(AmbiEncodeParams, CellKeepsTheGainsOfItsFirstRequestAcrossThreads) {
    AmbiEncodeParams p;
    // Elevation 33 is used by no other test; four threads race to fill the same fresh cells, each from a
    // direction of its own inside the cell.
    const auto direction = [](int t, int a) { return 200.0f + static_cast<float>(a) + 0.1f * (t - 1.5f); };
    std::vector<std::thread> threads;
    // One slot per thread and cell (t * 50 + a), so the threads never write the same element.
    std::vector<std::vector<float>> seen(4 * 50);
    // The threads start together, so that a busy machine slow to start one does not leave the cells to the others.
    std::atomic<int> ready{0};
    // Each thread adds to `ready` and spins until all four have arrived.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &seen, &direction, &ready] {
            ready.fetch_add(1);
            while (ready.load() < 4) std::this_thread::yield();
            for (int a = 0; a < 50; ++a) seen[t * 50 + a] = cellGains(direction(t, a), 33.0f);
        });
    }
    for (auto& th : threads) th.join();
    for (int a = 0; a < 50; ++a) {
        // Every thread got the gains the cell keeps, and they are those of one of the racing directions.
        const std::vector<float> kept = cellGains(direction(0, a), 33.0f);
        for (int t = 0; t < 4; ++t) EXPECT_EQ(seen[t * 50 + a], kept) << a;
        bool matchesOne = false;
        // The kept gains must equal the exact basis of one racing direction, so a cell stores its
        // first request's unrounded gains, not those of the grid point.
        for (int t = 0; t < 4; ++t) matchesOne |= kept == p.getAmbiBasis(direction(t, a), 33.0f);
        EXPECT_TRUE(matchesOne) << a;
    }
    AmbiEncodeParams::CellGains own{};
    // 10.2 and 9.8 both round to azimuth 10 at elevation 34, so the second request must get the
    // first one's table entry.
    const float* first = AmbiEncodeParams::getAmbiEncodeParams(10.2f, 34.0f, own);
    const float* second = AmbiEncodeParams::getAmbiEncodeParams(9.8f, 34.0f, own);
    // A filled cell is read from the table itself, not copied.
    EXPECT_EQ(first, second);
    EXPECT_NE(second, own.data());
    const std::vector<float> kept(second, second + AmbiEncodeParams::CACHE_CHANNELS);
    EXPECT_EQ(kept, p.getAmbiBasis(10.2f, 34.0f));
    // The kept gains are those of 10.2, the first request, and differ from the exact gains of 9.8.
    EXPECT_NE(kept, p.getAmbiBasis(9.8f, 34.0f));
}

// setParam must report the four bytes of each float it took. ones() runs a mono block of 1.0 at
// 48000 Hz, so each output sample is the gain itself.
struct EncoderRig : Rig<AmbisonicEncoder> {
    void direction(float theta, float phi) {
        EXPECT_EQ(element->setParam("theta", &theta, 4), 4u);
        EXPECT_EQ(element->setParam("phi", &phi, 4), 4u);
    }
    std::vector<float> ones(size_t n) { return run(planarFrame(1, 48000, n, std::vector<float>(n, 1.0f))); }
};

// Reference gains from a fresh AmbiEncodeParams at its default order, 16 channels.
std::vector<float> gains(float theta, float phi) { return AmbiEncodeParams().getAmbiBasis(theta, phi); }

// Sample i of channel c of a planar block of n samples.
float at(const std::vector<float>& block, size_t n, size_t c, size_t i) { return block[c * n + i]; }

// With no direction before, the first block ramps from straight ahead. Sample i carries from + (to
// - from) * i / (n - 1), so for n = 5 each step is a quarter and sample 4 is the new gain.
TEST(AmbisonicEncoder, FirstBlockRampsFromStraightAheadThenHoldsTheDirection) {
    EncoderRig rig;
    rig.direction(90.0f, 0.0f);
    const size_t n = 5;
    const auto first = rig.ones(n);
    ASSERT_EQ(first.size(), 16 * n);
    const auto from = gains(0, 0), to = gains(90, 0);
    for (size_t c = 0; c < 16; ++c) {
        for (size_t i = 0; i < n; ++i) {
            EXPECT_NEAR(at(first, n, c, i), from[c] + (to[c] - from[c]) * i / (n - 1.0f), 1e-6) << c << "," << i;
        }
    }
    // The second block holds the gains exactly, with no ramp residue.
    const auto held = rig.ones(n);
    for (size_t c = 0; c < 16; ++c)
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(at(held, n, c, i), to[c]);
}

// The (-1, -1) sentinel silences the block but keeps the remembered direction, so the next block
// starts at the gains of 90, not at zero.
TEST(AmbisonicEncoder, SilenceSentinelGivesZerosAndTheNextBlockRampsFromTheDirectionBefore) {
    EncoderRig rig;
    rig.direction(90.0f, 0.0f);
    rig.ones(4);
    rig.direction(-1.0f, -1.0f);
    for (float v : rig.ones(4)) EXPECT_EQ(v, 0.0f);
    rig.direction(180.0f, 0.0f);
    const auto next = rig.ones(4);
    const auto from = gains(90, 0), to = gains(180, 0);
    for (size_t c = 0; c < 16; ++c) {
        EXPECT_EQ(at(next, 4, c, 0), from[c]) << c;
        EXPECT_NEAR(at(next, 4, c, 3), to[c], 1e-6) << c;
    }
}

// The frames an encoder makes through a run of directions (a ramp, a held direction, a small move, the silence
// sentinel, a ramp back), for a crowd of `sources` and with or without a sum to add them into. Each block's sum
// starts from `start` (negative zeros among its values).
struct CrowdRun {
    // frames[b] is block b's output; sums[b] is its sum buffer after the block ran.
    std::vector<std::vector<float>> frames;
    std::vector<std::vector<float>> sums;
};

// The 90.4 move rounds into the same cell as 90. Each block's sum is fresh noise with a negative
// zero at every seventh value, registered with addNextOutputInto before the block runs.
CrowdRun runCrowd(size_t n, size_t sources, bool summed, const std::vector<float>& weights) {
    EncoderRig rig;
    rig.element->setSourcesInBlock(sources);
    const std::vector<std::pair<float, float>> directions = {
        {90.0f, 10.0f}, {90.0f, 10.0f}, {90.4f, 10.0f}, {-1.0f, -1.0f}, {200.0f, -30.0f}, {200.0f, -30.0f}};
    CrowdRun result;
    uint32_t seed = 3;
    for (const auto& [theta, phi] : directions) {
        rig.direction(theta, phi);
        std::vector<float> sum = testing::noise(16 * n, seed + 100);
        for (size_t k = 0; k < sum.size(); k += 7) sum[k] = -0.0f;
        if (summed) rig.element->addNextOutputInto({sum.data(), sum.size(), weights.empty() ? nullptr : weights.data()});
        result.frames.push_back(rig.run(planarFrame(1, 48000, n, testing::noise(n, seed++))));
        // A frame is handed back as added only when a sum was registered for that block.
        EXPECT_EQ(rig.element->takeAddedFrame() != nullptr, summed);
        result.sums.push_back(sum);
    }
    return result;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Each crowd's frames and sums must match bit for bit those of a single source that writes no sum.
// The crowd sizes are picked so that the frames together pass each byte threshold by one frame.
TEST(AmbisonicEncoder, FramesAndTheirSumHaveTheSameBitsWhateverTheCrowdAndTheWayTheyAreWritten) {
    for (const size_t n : {size_t{13}, size_t{256}, size_t{1024}}) {
        const size_t frameBytes = 16 * n * sizeof(float);
        // One source; a crowd beyond the core's cache (frames claimed where small); a crowd streamed past the caches.
        const std::vector<size_t> crowds = {1, AmbisonicEncoder::kBeyondCoreCacheBytes / frameBytes + 1,
                                            AmbisonicEncoder::kStreamedBlockBytes / frameBytes + 1};
        // A fade of i / n runs from 0 to (n - 1) / n and never reaches 1.
        std::vector<float> fade(n);
        for (size_t i = 0; i < n; ++i) fade[i] = static_cast<float>(i) / static_cast<float>(n);
        const auto reference = runCrowd(n, 1, false, {});
        for (const size_t sources : crowds) {
            for (const bool faded : {false, true}) {
                for (const bool summed : {false, true}) {
                    const auto run = runCrowd(n, sources, summed, faded ? fade : std::vector<float>{});
                    for (size_t b = 0; b < reference.frames.size(); ++b) {
                        const std::string where = "n " + std::to_string(n) + ", " + std::to_string(sources) +
                                                  " sources, summed " + std::to_string(summed) + ", faded " +
                                                  std::to_string(faded) + ", block " + std::to_string(b);
                        EXPECT_TRUE(sameBits(run.frames[b], reference.frames[b])) << where;
                        // The sum as the mixer would make it from the finished frame.
                        std::vector<float> expected = reference.sums[b];
                        if (summed) {
                            for (size_t k = 0; k < expected.size(); ++k) {
                                const float x = reference.frames[b][k];
                                expected[k] = faded ? expected[k] + x * fade[k % n] : expected[k] + x;
                            }
                        }
                        EXPECT_TRUE(sameBits(run.sums[b], expected)) << where;
                    }
                }
            }
        }
    }
}

// A single sample has no room for a ramp, so it carries the old gains, those of straight ahead.
TEST(AmbisonicEncoder, OneSampleBlockCarriesOnlyTheOldGain) {
    EncoderRig rig;
    rig.direction(90.0f, 0.0f);
    const auto out = rig.ones(1);
    EXPECT_EQ(out, gains(0, 0));
}

// The raw stereo values are taken in pairs, one pair per sample: (1+3)/2, (2+6)/2 and (-1+1)/2
// give 2, 4 and 0.
TEST(AmbisonicEncoder, BypassCopiesMonoOrTheStereoMeanIntoEveryChannelAndTheNextBlockRamps) {
    EncoderRig rig;
    rig.direction(45.0f, 10.0f);
    rig.ones(3);
    rig.element->setBypassed(true);
    const auto mono = rig.run(planarFrame(1, 48000, 3, {1, 2, 3}));
    auto stereo = basic::Frame::create(2, 48000, 3);
    stereo->getRaw() = {1, 3, 2, 6, -1, 1};
    const auto mixed = rig.run(stereo);
    for (size_t c = 0; c < 16; ++c) {
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(at(mono, 3, c, i), static_cast<float>(i + 1));
            EXPECT_EQ(at(mixed, 3, c, i), (std::vector<float>{2, 4, 0})[i]);
        }
    }
    rig.element->setBypassed(false);
    const auto after = rig.ones(3);
    const auto g = gains(45, 10);
    // Bypass keeps the remembered direction, so the next block's first sample has the 45, 10
    // gains.
    for (size_t c = 0; c < 16; ++c) EXPECT_EQ(at(after, 3, c, 0), g[c]) << "ramps from the same direction";
}

// A refused order returns 0 and leaves the channel count as it was (4 after order 1). Orders 2 and
// 3 give 9 and 16 channels.
TEST(AmbisonicEncoder, OrderKeySetsTheChannelCountAndRefusesUnsupportedOrders) {
    EncoderRig rig;
    struct Case {
        uint32_t order;
        size_t returned, channels;
    };
    for (const Case c : {Case{1, 4, 4}, Case{0, 0, 4}, Case{4, 0, 4}, Case{2, 4, 9}, Case{3, 4, 16}}) {
        EXPECT_EQ(rig.element->setParam("ambi_order", &c.order, 4), c.returned) << c.order;
        EXPECT_EQ(rig.ones(8).size(), c.channels * 8) << c.order;
    }
    uint32_t order = 0;
    EXPECT_EQ(rig.element->getParam("ambi_order", &order), 4u);
    EXPECT_EQ(order, 3u);
    // An unknown key takes no bytes.
    EXPECT_EQ(rig.element->setParam("gain", &order, 4), 0u);
}

// Setting the rate it already has keeps the direction, while a new rate returns theta to 0.
TEST(AmbisonicEncoder, ResetAndANewRateReturnTheDirectionToStraightAhead) {
    EncoderRig rig;
    rig.element->setSampleRate(48000);
    rig.direction(90.0f, 20.0f);
    rig.ones(4);
    rig.element->setSampleRate(48000);
    float theta = 0;
    rig.element->getParam("theta", &theta);
    EXPECT_EQ(theta, 90.0f) << "same rate changes nothing";
    rig.element->setSampleRate(44100);
    rig.element->getParam("theta", &theta);
    EXPECT_EQ(theta, 0.0f);
    rig.direction(90.0f, 20.0f);
    // reset() also discards the direction set just before it. The block then ramps from straight
    // ahead to straight ahead: W stays 1 and X ends at 1.
    EXPECT_FALSE(rig.element->reset());
    const auto out = rig.ones(4);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), std::vector<float>(4, 1.0f));
    EXPECT_NEAR(at(out, 4, 1, 3), 1.0f, 1e-6) << "X straight ahead";
}

// Both the ramping first block and the held second block must stay finite.
TEST(AmbisonicEncoder, HugeAndNonFiniteAnglesGiveFiniteOutputPromptly) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [theta, phi] :
         std::vector<std::pair<float, float>>{{1e30f, 0}, {0, -1e30f}, {nan, 5}, {inf, -inf}}) {
        EncoderRig rig;
        rig.direction(theta, phi);
        for (float v : rig.ones(16)) ASSERT_TRUE(std::isfinite(v)) << theta << "," << phi;
        for (float v : rig.ones(16)) ASSERT_TRUE(std::isfinite(v)) << theta << "," << phi;
    }
}

}  // namespace
}  // namespace tolv::codec
