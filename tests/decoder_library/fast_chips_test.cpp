// The decoder reads every chip through a faster route (only the DCT bins it needs, QIM and SVD decisions four
// frames at a time, the SVD decomposition skipped where bounds decide). Its chips must be those of the original
// computation, for every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "chips/qim_fast_chips.h"
#include "chips/svd_fast_chips.h"
#include "reference_chips.h"
#include "scoring/frame_chips.h"
#include "scoring/sliding_bins.h"
#include "simd_backends.h"
#include "watermarked_audio.h"

namespace kestrum {
namespace {

// Signals whose frames probe the decisions: noise at every level, tones (rank-deficient SVD bands, QIM bins far
// from the mean), marked audio (values on the writer's lattices), silence, subnormal and huge values, clipping.
std::vector<std::pair<std::string, std::vector<float>>> signals(uint32_t rate, size_t length) {
    std::vector<std::pair<std::string, std::vector<float>>> out;
    std::mt19937 rng(rate + static_cast<uint32_t>(length));
    auto noise = [&](float level) {
        std::normal_distribution<float> g(0.0f, level);
        std::vector<float> v(length);
        for (float& x : v) x = g(rng);
        return v;
    };
    for (float level : {1e-4f, 3e-3f, 0.05f, 0.4f}) out.push_back({"noise " + std::to_string(level), noise(level)});
    std::vector<float> tones(length), tiny = noise(1e-36f), huge = noise(3e3f), clipped = noise(2.0f);
    for (size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        tones[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 1000.0 * t) + 0.2 * std::sin(2 * M_PI * 3125.0 * t));
        clipped[i] = std::fmax(-1.0f, std::fmin(1.0f, clipped[i]));
    }
    out.push_back({"tones", tones});
    out.push_back({"subnormal noise", tiny});
    out.push_back({"huge noise", huge});
    out.push_back({"clipped noise", clipped});
    std::vector<float> silence(length, 0.0f);
    silence[length / 3] = 0.5f;  // one impulse
    out.push_back({"silence with an impulse", silence});
    // Marked stereo, mixed down as the excerpt is (mean of the channels).
    for (bool music : {false, true}) {
        const size_t frames = length / 1024 * 1024;
        const auto clean = music ? test::musicLike(frames, rate, 17) : test::broadband(frames, 0.2f, 17);
        const auto marked = test::watermarkStereo(clean, rate, "K7");
        std::vector<float> mono(marked.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = (marked[2 * i] + marked[2 * i + 1]) / 2.0f;
        out.push_back({music ? "marked music" : "marked noise", mono});
    }
    return out;
}

// Optimised builds compare over a million frames; unoptimised (sanitizer) builds run the same paths on a tenth.
#ifdef NDEBUG
constexpr size_t kFramesPerSize = 180000;  // six frame lengths: over a million frames in all
constexpr size_t kLeastFrames = 1000000;
#else
constexpr size_t kFramesPerSize = 18000;
constexpr size_t kLeastFrames = 100000;
#endif

TEST(FastChips, EveryChipEqualsTheOriginalComputationOnMoreThanAMillionFrames) {
    size_t compared = 0, mismatches = 0;
    test::ReferenceChips reference;
    for (const auto& [rate, n] : {std::pair<uint32_t, uint32_t>{8000, 32}, {16000, 64}, {24000, 128}, {48000, 256},
                                  {96000, 512}, {192000, 1024}}) {
        const auto all = signals(rate, 24 * 1024 + 2048);
        FrameChipReader fast(n);
        // Neighbouring frames per read, as the decoder reads them (long frames in runs that take the sliding
        // route); the starting points walk the signal.
        const size_t run = n >= FrameChipReader::kSlidingFrameSize ? FrameChipReader::kMostFrames : 8;
        size_t done = 0;
        for (size_t s = 0; done < kFramesPerSize; s = (s + 1) % all.size()) {
            const auto& [name, samples] = all[s];
            const size_t start = (done * 131 + s * 17) % (samples.size() - n - run);
            std::vector<float> qim(run), svd(run);
            fast.read(samples.data() + start, run, qim.data(), svd.data());
            for (size_t g = 0; g < run; ++g) {
                float q, v;
                reference.read(samples.data() + start + g, n, q, v);
                ++compared;
                if (q != qim[g] || v != svd[g]) {
                    ++mismatches;
                    ADD_FAILURE() << name << ", frame length " << n << ", start " << start + g << ": QIM " << qim[g]
                                  << " vs " << q << ", SVD " << svd[g] << " vs " << v;
                }
            }
            done += run;
        }
    }
    EXPECT_GE(compared, kLeastFrames);
    EXPECT_EQ(mismatches, 0u);
}

// The sliding route trusts a bound on how far its approximations lie from the single-precision transform's
// coefficients: the largest distance met, over runs of slid frames, must stay far inside it.
TEST(FastChips, SlidingApproximationsStayFarInsideTheirBound) {
    double worst = 0.0;  // distance over the allowed bound
    for (const auto& [rate, n] : {std::pair<uint32_t, uint32_t>{96000, 512}, {192000, 1024}}) {
        FrameChipReader exact(n);
        SlidingBins sliding(n);
        for (const auto& [name, samples] : signals(rate, 8 * 1024)) {
            for (size_t start = 0; start + n + 64 < samples.size(); start += 509) {
                sliding.start(samples.data() + start);
                for (size_t g = 0; g < 64; ++g) {
                    if (g > 0) sliding.step();
                    const float* y = exact.transform(samples.data() + start + g);
                    for (size_t k = SlidingBins::kFirstBin; k < SlidingBins::kEndBin; ++k) {
                        const double distance = std::fabs(y[k] - sliding.bins()[k]);
                        if (distance > 0.0) worst = std::max(worst, distance / sliding.error());
                    }
                }
            }
        }
    }
    EXPECT_LT(worst, 1.0 / 16.0);
}

template <typename B>
class FastChipKernels : public ::testing::Test {};
TYPED_TEST_SUITE(FastChipKernels, tolv::test::SimdBackends, tolv::test::SimdBackendName);

// The four-lane kernels on spectra built directly (values the transform rarely gives: exact zeros, NaN, lattice
// points, huge and tiny values), lane by lane against the single-spectrum decisions.
TYPED_TEST(FastChipKernels, LanesDecideAsTheSingleSpectrumDecoders) {
    using B = TypeParam;
    using tolv::util::wm::QimDecoder;
    using tolv::util::wm::SvdDecoder;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> level(-12.0f, 4.0f);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::uniform_int_distribution<int> kind(0, 5);
    size_t svdDecided = 0, svdLanes = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        std::vector<float> spectra[4];
        int kinds[4];
        const size_t size = trial % 2 == 0 ? 32 : 256;
        for (int l = 0; l < 4; ++l) {
            auto& s = spectra[l];
            s.assign(size, 0.0f);
            const float scale = std::pow(10.0f, level(rng) / 2.0f);
            const int k = kinds[l] = kind(rng);
            for (size_t b = 0; b < size; ++b) {
                float v = scale * g(rng);
                if (k == 1) v = 0.0f;                                           // silence
                if (k == 2 && b >= 14 && b < 25) v = scale * (std::floor(std::fabs(v)) + 0.75f);  // on a lattice
                if (k == 3 && b == 20) v = std::numeric_limits<float>::quiet_NaN();
                if (k == 4) v = (b % 5 == 0) ? scale : 0.0f;                   // sparse, rank-deficient bands
                s[b] = v;
            }
        }
        const float* spectrumPointers[4] = {spectra[0].data(), spectra[1].data(), spectra[2].data(), spectra[3].data()};
        float qim[4];
        tolv::util::wm::qimChipsOf4<B>(spectrumPointers, size, qim);
        const float* bands[4];
        int finite = 0;
        for (int l = 0; l < 4; ++l) {
            bands[l] = spectra[l].data() + SvdDecoder::EMBED_PTS_BEGIN;
            bool ok = true;
            for (unsigned j = 0; j < 16; ++j) ok = ok && std::isfinite(0.5f * bands[l][j]);
            finite += ok;
        }
        float svd[4];
        const int decided = finite == 4 ? tolv::util::wm::svdChipsByBounds<B>(bands, svd) : 0;
        for (int l = 0; l < 4; ++l) {
            const float expectedQim = QimDecoder::chipOf(spectra[l].data(), size);
            EXPECT_EQ(std::memcmp(&qim[l], &expectedQim, sizeof(float)), 0) << "trial " << trial << " lane " << l;
            if ((decided >> l) & 1) {
                EXPECT_EQ(svd[l], test::referenceSvdChip(spectra[l])) << "trial " << trial << " lane " << l;
            }
            if (finite == 4 && kinds[l] == 0) {
                ++svdLanes;
                svdDecided += (decided >> l) & 1;
            }
        }
    }
    // The bounds settle nearly every band of random values; the decomposition is the exception.
    EXPECT_GT(svdDecided, svdLanes * 95 / 100);
}

}  // namespace
}  // namespace kestrum
