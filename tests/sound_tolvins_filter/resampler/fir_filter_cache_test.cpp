/*
 * Tests FirFilterCache and makeMinimumPhase. Equal requests share one counted filter, while a
 * different gain or a different fourth argument designs a new one. A miss at full size drops the
 * least recently used entry only when no one holds it. A refused design leaves the cache empty.
 * makeMinimumPhase must keep the pass-band magnitude and move the energy to the front. The group
 * delay it reports must become the latency of a cached filter made with fourth argument 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "resampler/critical_section.h"
#include "resampler/fft_pool.h"
#include "resampler/fir_design.h"
#include "resampler/fir_filter.h"

namespace {

class FilterCache : public ::testing::Test {
protected:
    rsmp::CriticalSection lock;
    // Each fixture gets its own cache and lock instead of the shared one, so entry counts start at
    // zero.
    rsmp::FirFilterCache cache{lock, rsmp::FftPool::shared()};
    // Short, cheap designs that differ by cut-off.
    rsmp::FirFilter* get(int i, double gain = 1.0) { return cache.acquire(0.2 + 0.0001 * i, 30.0, 60.0, 0, gain); }
};

TEST_F(FilterCache, EqualKeysShareOneFilterAndAnyOtherKeyDesignsAnew) {
    rsmp::FirFilter* a = get(0);
    rsmp::FirFilter* b = get(0);
    EXPECT_EQ(a, b);
    // Two acquires of one key leave one filter with two references.
    EXPECT_EQ(a->refCount, 2);
    EXPECT_NE(get(0, 2.0), a);
    EXPECT_NE(cache.acquire(0.2, 30.0, 60.0, 1, 1.0), a);
    // Three distinct keys make three entries: the base key, gain 2, and fourth argument 1.
    EXPECT_EQ(cache.entryCount(), 3);
}

TEST_F(FilterCache, AFullCacheDropsItsLeastRecentlyUsedEntryOnlyWhenNothingHoldsIt) {
    rsmp::FirFilter* oldest = get(0);
    // Fills the cache with entries 0 to 95 and keeps only entry 0 held, so the count equals
    // kTrimThreshold.
    for (int i = 1; i < rsmp::FirFilterCache::kTrimThreshold; ++i) cache.release(get(i));
    ASSERT_EQ(cache.entryCount(), 96);
    // The oldest entry is still held: a miss moves it to the head instead of dropping it.
    cache.release(get(1000));
    EXPECT_EQ(cache.entryCount(), 97);
    EXPECT_EQ(get(0), oldest);  // still cached
    // Two releases balance the acquires of entry 0 above.
    cache.release(oldest);
    cache.release(oldest);
    // Now entry 1 is the least recently used and unreferenced: the next miss drops it.
    cache.release(get(1001));
    EXPECT_EQ(cache.entryCount(), 97);
    rsmp::FirFilter* again = get(1);
    // A count of 1 shows a new design, not an entry kept in the cache.
    EXPECT_EQ(again->refCount, 1);
    EXPECT_EQ(cache.entryCount(), 97);  // designed anew while another unused entry left
}

TEST_F(FilterCache, RefusedDesignsLeaveTheCacheUnchanged) {
    EXPECT_THROW(cache.acquire(0.5, 2.0, 10.0, 0, 1.0), std::invalid_argument);
    EXPECT_EQ(cache.entryCount(), 0);
}

// The exponent is -pi k t / points, so 200 points sample only 0 up to just under pi.
std::vector<std::complex<double>> dft(const std::vector<double>& h, int points) {
    std::vector<std::complex<double>> r(points);
    for (int k = 0; k < points; ++k) {
        std::complex<double> s = 0.0;
        for (std::size_t t = 0; t < h.size(); ++t) s += h[t] * std::polar(1.0, -3.14159265358979323846 * k * t / points);
        r[k] = s;
    }
    return r;
}

TEST(MinimumPhase, KeepsTheMagnitudeAndMovesTheEnergyToTheFront) {
    std::vector<double> h = rsmp::designFirTaps(0.5, 2.0, 136.45);
    const std::vector<double> linear = h;
    const int len = static_cast<int>(h.size());
    double g = 0.0;
    rsmp::makeMinimumPhase(h.data(), len, 16, &g, rsmp::FftPool::shared());
    const auto a = dft(linear, 200), b = dft(h, 200);
    // Minimum phase may change the overall gain, so magnitudes are compared after dividing by the
    // DC ratio.
    const double scale = std::abs(b[0]) / std::abs(a[0]);
    // Bins 0 to 94 stay below 0.475 pi, inside the pass band, which ends at 0.48 pi for cut-off
    // 0.5 and a 2 percent band.
    for (int k = 0; k < 95; ++k)  // pass band
        EXPECT_NEAR(std::abs(b[k]) / scale, std::abs(a[k]), 1e-4 * std::abs(a[0])) << k;
    auto frontEnergy = [&](const std::vector<double>& v) {
        double front = 0.0, all = 0.0;
        // Energy of the first tenth of the taps goes to front and the rest to all, so the ratio is
        // the front's share of the total.
        for (int i = 0; i < len; ++i) (i < len / 10 ? front : all) += v[i] * v[i];
        return front / (front + all);
    };
    EXPECT_GT(frontEnergy(h), 0.8);
    // A linear-phase kernel has its energy around the centre, so its first tenth is nearly empty.
    EXPECT_LT(frontEnergy(linear), 1e-3);
    EXPECT_GT(g, 0.0);
    EXPECT_LT(g, 0.1 * len);

    rsmp::FirFilter* f = rsmp::FirFilterCache::shared().acquire(0.5, 2.0, 136.45, 1, 1.0);
    EXPECT_FALSE(f->linearPhase);
    // With fourth argument 1 the cache builds a minimum-phase filter; latency is the whole part of
    // g and fractionalLatency the rest.
    EXPECT_EQ(f->latency, static_cast<int>(g));
    EXPECT_NEAR(f->fractionalLatency, g - static_cast<int>(g), 1e-9);
    rsmp::FirFilterCache::shared().release(f);
}

}  // namespace
