/*
 * Runs every SIMD backend in test::SimdBackends through the same checks of its four-lane float
 * vector, comparing each lane with the scalar C++ operation on the same inputs. The fixture's
 * lanes helper stores a vector into a std::array, so most expectations compare whole arrays at
 * once. The checks cover arithmetic, aligned, unaligned and streamed access, the shuffles,
 * transpose and reversal, and then division, roots, floor, min, max, select and the mask
 * operations, bit for bit over a table of edge values. One plain test checks isAligned16 outside
 * the backends.
 */
#include "utility/simd/float4.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "simd_backends.h"

namespace tolv::simd {
namespace {

template <typename B>
class Float4Test : public ::testing::Test {
protected:
    // Uses B::store, the store the round-trip test also runs at an offset of five floats, so the
    // local array needs no extra alignment.
    static std::array<float, 4> lanes(typename B::V v) {
        std::array<float, 4> out{};
        B::store(out.data(), v);
        return out;
    }
};
TYPED_TEST_SUITE(Float4Test, test::SimdBackends, test::SimdBackendName);

TYPED_TEST(Float4Test, ArithmeticMatchesScalarLaneByLane) {
    using B = TypeParam;
    // The last lanes multiply to 1e-30 times 1e-10 = 1e-40, below the smallest normal float, so
    // the exact product check fails for a backend that flushes subnormal results to zero.
    const float a[4] = {1.5f, -2.0f, 3.25f, 1e-30f};
    const float b[4] = {0.5f, 4.0f, -3.25f, 1e-10f};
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
    EXPECT_EQ(this->lanes(B::set1(7.0f)), (std::array<float, 4>{7, 7, 7, 7}));
    EXPECT_EQ(this->lanes(B::set(1, 2, 3, 4)), (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(this->lanes(B::zero()), (std::array<float, 4>{0, 0, 0, 0}));
}

TYPED_TEST(Float4Test, AlignedAndUnalignedAccessRoundTrip) {
    using B = TypeParam;
    alignas(16) float buf[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    alignas(16) float out[9] = {};
    B::storeAligned(out, B::loadAligned(buf));
    // Offsets of 4 and 20 bytes: out[5..8] get buf[1..4] = 1, 2, 3, 4, while out[4] is written by
    // neither store and stays 0.
    B::store(out + 5, B::load(buf + 1));
    EXPECT_EQ((std::array<float, 9>{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8]}),
              (std::array<float, 9>{0, 1, 2, 3, 0, 1, 2, 3, 4}));
}

TYPED_TEST(Float4Test, StreamedStoresLandOnceFenced) {
    using B = TypeParam;
    alignas(16) float out[8] = {};
    B::storeStream(out, B::set(1, 2, 3, 4));
    B::storeStream(out + 4, B::set(-0.0f, 6, 7, 8));
    B::streamFence();
    EXPECT_EQ((std::array<float, 8>{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]}),
              (std::array<float, 8>{1, 2, 3, 4, -0.0f, 6, 7, 8}));
    // EXPECT_EQ treats -0.0f and 0.0f as equal, so the sign of lane 0 of the second streamed store
    // is checked on its own.
    EXPECT_TRUE(std::signbit(out[4]));
}

TYPED_TEST(Float4Test, ShufflesPlaceLanesAsDocumented) {
    using B = TypeParam;
    const float p[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    typename B::V even, odd;
    B::loadDeinterleave2(p, even, odd);
    EXPECT_EQ(this->lanes(even), (std::array<float, 4>{0, 2, 4, 6}));
    EXPECT_EQ(this->lanes(odd), (std::array<float, 4>{1, 3, 5, 7}));

    float back[8] = {};
    B::storeInterleave2(back, even, odd);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(back[i], p[i]);

    const auto a = B::set(0, 1, 2, 3), b = B::set(10, 11, 12, 13);
    typename B::V lo, hi;
    B::zip(a, b, lo, hi);
    EXPECT_EQ(this->lanes(lo), (std::array<float, 4>{0, 10, 1, 11}));
    EXPECT_EQ(this->lanes(hi), (std::array<float, 4>{2, 12, 3, 13}));
    // unzip takes the even lanes of a then of b, and the odd lanes likewise; it is applied here to
    // a and b, not to lo and hi.
    B::unzip(a, b, even, odd);
    EXPECT_EQ(this->lanes(even), (std::array<float, 4>{0, 2, 10, 12}));
    EXPECT_EQ(this->lanes(odd), (std::array<float, 4>{1, 3, 11, 13}));
}

TYPED_TEST(Float4Test, TransposeSwapsRowsAndColumns) {
    using B = TypeParam;
    auto r0 = B::set(0, 1, 2, 3), r1 = B::set(4, 5, 6, 7), r2 = B::set(8, 9, 10, 11), r3 = B::set(12, 13, 14, 15);
    // In place: lane j of the new row k is lane k of the old row j.
    B::transpose4(r0, r1, r2, r3);
    EXPECT_EQ(this->lanes(r0), (std::array<float, 4>{0, 4, 8, 12}));
    EXPECT_EQ(this->lanes(r1), (std::array<float, 4>{1, 5, 9, 13}));
    EXPECT_EQ(this->lanes(r2), (std::array<float, 4>{2, 6, 10, 14}));
    EXPECT_EQ(this->lanes(r3), (std::array<float, 4>{3, 7, 11, 15}));
}

TYPED_TEST(Float4Test, ReverseMirrorsTheLanes) {
    using B = TypeParam;
    EXPECT_EQ(this->lanes(B::reverse(B::set(1, 2, 3, 4))), (std::array<float, 4>{4, 3, 2, 1}));
}

// Bit patterns, so that signed zeros and NaNs compare exactly.
uint32_t bitsOf(float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Every lane operation on values that probe rounding and the special cases, against the plain C++ operation.
TYPED_TEST(Float4Test, DivisionRootsFloorAndComparisonsMatchScalarBitForBit) {
    using B = TypeParam;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Besides signed zeros, infinities and a NaN: the subnormals ±1e-40; 8388608 = 2^23, from
    // which floats hold only integers; 8388607.5 and 4194304.5, whose .5 is still exact, for
    // floor; and ±3e38, whose quotients by small values overflow.
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.3f, -0.3f, 2.5f, -2.5f, 7.0f / 3.0f, 1e-40f, -1e-40f,
                            8388607.5f, -8388607.5f, 8388608.0f, 3e38f, -3e38f, 1e-30f, inf, -inf, nan, 12345.678f,
                            -0.999999f, 0.999999f, 4194304.5f};
    const size_t n = std::size(values);
    for (size_t i = 0; i < n; ++i) {
        // j steps by 3, giving 24 by 8 vector pairs. For i = j = 0, lane 0 divides 0 by 0 and lane
        // 1 divides -0.0f by 1, which must keep its sign bit.
        for (size_t j = 0; j < n; j += 3) {
            const float a[4] = {values[i], values[(i + 1) % n], values[(i + 5) % n], values[(i + 11) % n]};
            const float b[4] = {values[j], values[(j + 2) % n], values[(j + 7) % n], values[(j + 13) % n]};
            const auto va = B::load(a), vb = B::load(b);
            const auto quotient = this->lanes(B::div(va, vb));
            const auto root = this->lanes(B::sqrt(va));
            const auto magnitude = this->lanes(B::abs(va));
            const auto down = this->lanes(B::floor(va));
            const auto low = this->lanes(B::min(va, vb));
            const auto high = this->lanes(B::max(va, vb));
            const auto picked = this->lanes(B::select(B::lessThan(va, vb), va, vb));
            const int lt = B::maskBits(B::lessThan(va, vb));
            const int le = B::maskBits(B::lessEqual(va, vb));
            const int gt = B::maskBits(B::greaterThan(va, vb));
            const int eq = B::maskBits(B::equal(va, vb));
            // True only where a <= b and b <= a both hold, that is where the lanes are equal and
            // neither is NaN.
            const int both = B::maskBits(B::maskAnd(B::lessEqual(va, vb), B::lessEqual(vb, va)));
            const int either = B::maskBits(B::maskOr(B::lessThan(va, vb), B::greaterThan(va, vb)));
            // Checked below as equal to lessThan: maskAndNot keeps the bits of its first mask that
            // the second lacks.
            const int only = B::maskBits(B::maskAndNot(B::lessEqual(va, vb), B::equal(va, vb)));
            for (int l = 0; l < 4; ++l) {
                const float x = a[l], y = b[l];
                const std::string at = std::to_string(x) + ", " + std::to_string(y);
                EXPECT_EQ(bitsOf(quotient[l]), bitsOf(x / y)) << at;
                // Roots of negatives and NaNs are checked only for being NaN, not for their bits;
                // -0.0f fails x < 0.0f, so its root is compared bitwise and must be -0.0f.
                if (std::isnan(x) || x < 0.0f) {
                    EXPECT_TRUE(std::isnan(root[l])) << at;
                } else {
                    EXPECT_EQ(bitsOf(root[l]), bitsOf(std::sqrt(x))) << at;
                }
                EXPECT_EQ(bitsOf(magnitude[l]), bitsOf(std::fabs(x))) << at;
                if (std::isnan(x)) {
                    EXPECT_TRUE(std::isnan(down[l])) << at;
                } else {
                    EXPECT_EQ(bitsOf(down[l]), bitsOf(std::floor(x))) << at;
                }
                // Where the lanes are equal or either is NaN the scalar expression yields y, so
                // min must return its second operand there: min(0.0f, -0.0f) gives -0.0f.
                EXPECT_EQ(bitsOf(low[l]), bitsOf(x < y ? x : y)) << at;
                EXPECT_EQ(bitsOf(high[l]), bitsOf(x > y ? x : y)) << at;
                EXPECT_EQ(bitsOf(picked[l]), bitsOf(x < y ? x : y)) << at;
                EXPECT_EQ((lt >> l) & 1, x < y ? 1 : 0) << at;
                EXPECT_EQ((le >> l) & 1, x <= y ? 1 : 0) << at;
                EXPECT_EQ((gt >> l) & 1, x > y ? 1 : 0) << at;
                EXPECT_EQ((eq >> l) & 1, x == y ? 1 : 0) << at;
                EXPECT_EQ((both >> l) & 1, x == y ? 1 : 0) << at;
                EXPECT_EQ((either >> l) & 1, (x < y || x > y) ? 1 : 0) << at;
                EXPECT_EQ((only >> l) & 1, x < y ? 1 : 0) << at;
            }
        }
    }
}

TEST(Float4, AlignmentIsJudgedBySixteenBytes) {
    alignas(16) float buf[8] = {};
    // buf + 1 is 4 bytes past a 16-byte boundary; buf + 4 is 16 bytes past it and aligned again.
    EXPECT_TRUE(isAligned16(buf));
    EXPECT_FALSE(isAligned16(buf + 1));
    EXPECT_TRUE(isAligned16(buf + 4));
}

}  // namespace
}  // namespace tolv::simd
