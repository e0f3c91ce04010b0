// The encoders write a chip without touching the heap: they run once per marked frame on the audio thread.
#include <gtest/gtest.h>

#include <Eigen/SVD>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "allocation_counter.h"
#include "utility/watermark/qim_encoder.h"
#include "utility/watermark/svd.h"
#include "utility/watermark/svd_encoder.h"

namespace tolv::util::wm {
namespace {

using tolv::testing::heapCallsDuring;

std::vector<float> spectrum(size_t n, unsigned seed, float scale) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, scale);
    std::vector<float> v(n);
    for (float& x : v) x = d(gen);
    return v;
}

TEST(EncoderAllocation, EveryEncodeFromTheFirstAllocatesNothingAtEveryFrameLength) {
    const QimEncoder qim;
    const SvdEncoder svd;
    for (size_t n : {32u, 64u, 128u, 256u, 512u, 1024u}) {
        for (unsigned k = 0; k < 20; ++k) {
            auto x = spectrum(n, k, k % 2 ? 0.01f : 3.0f);
            const float chip = k % 3 ? 1.0f : -1.0f;
            EXPECT_EQ(heapCallsDuring([&] { qim.encode(x, chip); }), tolv::testing::kNoHeapCalls) << n;
            EXPECT_EQ(heapCallsDuring([&] { svd.encode(x, chip); }), tolv::testing::kNoHeapCalls) << n;
        }
    }
}

// The decomposition object keeps its solver from call to call; what it computes must depend on the matrix alone,
// exactly as a solver made for that matrix computes it.
TEST(EncoderAllocation, KeptSolverDecomposesEachMatrixBitForBitAsAFreshSolver) {
    Svd kept;
    std::mt19937 gen(11);
    std::normal_distribution<float> d(0.0f, 1.0f);
    for (int k = 0; k < 200; ++k) {
        Svd::Matrix m;
        for (int j = 0; j < 16; ++j) m.data()[j] = d(gen) * std::pow(10.0f, static_cast<float>(k % 9 - 6));
        if (k % 10 == 1) m.col(3) = m.col(0);  // rank-deficient
        if (k % 10 == 2) m.setZero();
        if (k % 10 == 3) m.row(2).setZero();
        kept.setM(m);
        kept.decompose();
        const Eigen::BDCSVD<Svd::Matrix> fresh(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
        Svd::Matrix s = Svd::Matrix::Zero();
        s.diagonal() = fresh.singularValues();
        const auto same = [](const Svd::Matrix& a, const Svd::Matrix& b) {
            return std::memcmp(a.data(), b.data(), sizeof(float) * 16) == 0;
        };
        EXPECT_TRUE(same(kept.getU(), fresh.matrixU())) << k;
        EXPECT_TRUE(same(kept.getV(), fresh.matrixV())) << k;
        EXPECT_TRUE(same(kept.getS(), s)) << k;
    }
}

}  // namespace
}  // namespace tolv::util::wm
