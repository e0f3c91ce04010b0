/*
 * Runs the same checks on every backend in test::DoubleBackends. Each backend offers a four-lane
 * vector type V and static functions such as load, store, add, reverse and transpose4. Each result
 * is stored into a std::array through the fixture's lanes helper and compared exactly, either with
 * scalar double arithmetic or with a known layout, so every backend must agree with plain code.
 * SimdBackendName names each instantiation in the test output.
 */
#include "utility/simd/double4.h"

#include <gtest/gtest.h>

#include <array>

#include "simd_backends.h"

namespace tolv::simd {
namespace {

using Lanes = std::array<double, 4>;

template <typename B>
class Double4Test : public ::testing::Test {
protected:
    // Reads a vector out through the unaligned store, so lane i lands in element i.
    static Lanes lanes(typename B::V v) {
        Lanes out{};
        B::store(out.data(), v);
        return out;
    }
};
TYPED_TEST_SUITE(Double4Test, test::DoubleBackends, test::SimdBackendName);

TYPED_TEST(Double4Test, ArithmeticMatchesScalarLaneByLane) {
    using B = TypeParam;
    // 1e-300 x 1e-10 gives a subnormal product, which must also equal the scalar result.
    const double a[4] = {1.5, -2.0, 3.25, 1e-300};
    const double b[4] = {0.1, 4.0, -3.25, 1e-10};
    const auto va = B::load(a), vb = B::load(b);
    const auto sum = this->lanes(B::add(va, vb));
    const auto diff = this->lanes(B::sub(va, vb));
    const auto prod = this->lanes(B::mul(va, vb));
    const auto neg = this->lanes(B::neg(va));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sum[i], a[i] + b[i]);
        EXPECT_EQ(diff[i], a[i] - b[i]);
        EXPECT_EQ(prod[i], a[i] * b[i]);
        EXPECT_EQ(neg[i], -a[i]);
        EXPECT_EQ(B::lane(va, i), a[i]);
    }
    EXPECT_EQ(this->lanes(B::set1(7.0)), (Lanes{7, 7, 7, 7}));
    // set takes its lanes in order, so its first argument becomes lane 0.
    EXPECT_EQ(this->lanes(B::set(1, 2, 3, 4)), (Lanes{1, 2, 3, 4}));
    EXPECT_EQ(this->lanes(B::zero()), (Lanes{0, 0, 0, 0}));
}

TYPED_TEST(Double4Test, AlignedAndUnalignedAccessRoundTrip) {
    using B = TypeParam;
    // The aligned calls use the start of each buffer. buf + 1 and out + 5 are 8 bytes off that
    // alignment, so they go through the unaligned calls.
    alignas(16) double buf[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    alignas(16) double out[9] = {};
    B::storeAligned(out, B::loadAligned(buf));
    B::store(out + 5, B::load(buf + 1));
    // out[0..3] come from the aligned copy and out[5..8] from buf[1..4]. Neither call writes
    // out[4], so it stays 0.
    EXPECT_EQ((std::array<double, 9>{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8]}),
              (std::array<double, 9>{0, 1, 2, 3, 0, 1, 2, 3, 4}));
}

TYPED_TEST(Double4Test, ShufflesPlaceLanesAsDocumented) {
    using B = TypeParam;
    const double p[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    typename B::V even, odd;
    // Splits interleaved pairs, sending even positions to one vector and odd positions to the
    // other; storeInterleave2 must undo this.
    B::loadDeinterleave2(p, even, odd);
    EXPECT_EQ(this->lanes(even), (Lanes{0, 2, 4, 6}));
    EXPECT_EQ(this->lanes(odd), (Lanes{1, 3, 5, 7}));
    double back[8] = {};
    B::storeInterleave2(back, even, odd);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], p[i]);
    EXPECT_EQ(this->lanes(B::reverse(B::set(1, 2, 3, 4))), (Lanes{4, 3, 2, 1}));
}

TYPED_TEST(Double4Test, TransposeSwapsRowsAndColumns) {
    using B = TypeParam;
    auto r0 = B::set(0, 1, 2, 3), r1 = B::set(4, 5, 6, 7), r2 = B::set(8, 9, 10, 11), r3 = B::set(12, 13, 14, 15);
    // Treats the four vectors as the rows of a 4x4 matrix and transposes it in place, so the value
    // at row r, lane c moves to row c, lane r.
    B::transpose4(r0, r1, r2, r3);
    EXPECT_EQ(this->lanes(r0), (Lanes{0, 4, 8, 12}));
    EXPECT_EQ(this->lanes(r1), (Lanes{1, 5, 9, 13}));
    EXPECT_EQ(this->lanes(r2), (Lanes{2, 6, 10, 14}));
    EXPECT_EQ(this->lanes(r3), (Lanes{3, 7, 11, 15}));
}

}  // namespace
}  // namespace tolv::simd
