/*
 * Pins the contents of the material tables ABSORBS, PARAMS and GAINS and of their checked
 * accessors. Whole tables are compared through a 64-bit FNV-1a fingerprint of their float bit
 * patterns, so a change to any one value fails the first test. The other tests name the row 0
 * values, the repeating layout of rows 12 to 51 and the index bounds of absorbAt, paramsAt and
 * gainAt. PARAMS rows are read through the GAIN_DB, FREQ_HZ and Q column indices.
 */
#include "utility/mt/mt_base.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace tolv::util::mt {
namespace {

// FNV-1a over the bit patterns of the floats, low byte first.
uint64_t fingerprint(std::initializer_list<const float*> ranges, size_t count) {
    // This is the standard 64-bit FNV offset basis. Each byte is XORed in before the multiply by
    // the FNV prime, so the order of the bytes changes the hash.
    uint64_t h = 0xcbf29ce484222325ull;
    // Every pointer is hashed for the same count, and the hash carries on from one pointer to the
    // next, so the order of the pointers matters.
    for (const float* p : ranges) {
        for (size_t i = 0; i < count; ++i) {
            // The hash is taken over the exact bit pattern, so 0.0f and -0.0f give different
            // fingerprints.
            const uint32_t bits = std::bit_cast<uint32_t>(p[i]);
            for (int k = 0; k < 4; ++k) {
                h ^= (bits >> (8 * k)) & 0xffu;
                h *= 0x100000001b3ull;
            }
        }
    }
    return h;
}

TEST(MaterialTables, HoldExactlyTheTabulatedValues) {
    // Fingerprints computed from the published material table, row by row.
    EXPECT_EQ(fingerprint({ABSORBS.data()}, ABSORBS.size()), 0xdf36071f30b28284ull);
    // Each PARAMS row holds three floats; starting at row 0 and counting three per row walks every
    // row as one run.
    EXPECT_EQ(fingerprint({PARAMS[0].data()}, 3 * PARAMS.size()), 0x5f17666a98caa0f7ull);
    EXPECT_EQ(fingerprint({GAINS.data()}, GAINS.size()), 0xf418af885e91ef4aull);
    // GAINS has one entry more than the other tables: gainAt(52) reads, while absorbAt(52) throws.
    // That last entry is also checked by value.
    EXPECT_EQ(GAINS.back(), 2.9716659f);
}

TEST(MaterialTables, NoneMaterialAbsorbsFullyIsNeutralAndTransmitsFully) {
    EXPECT_EQ(ABSORBS[0], 1.0f);
    EXPECT_EQ(PARAMS[0][GAIN_DB], 0.0f);
    EXPECT_EQ(PARAMS[0][FREQ_HZ], 10.0f);
    EXPECT_EQ(PARAMS[0][Q], 1.0f);
    EXPECT_EQ(GAINS[0], 1.0f);
}

TEST(MaterialTables, CompositeMaterialsRepeatTheirWallsFilterSetAndGain) {
    // Rows 12..51 come in groups of four over the walls CONCRETE, BRICK, WOOD, GYPSUM.
    constexpr size_t walls[4] = {1, 4, 6, 7};
    for (size_t row = 12; row < kMaterialCount; ++row) {
        const size_t wall = walls[(row - 12) % 4];
        EXPECT_EQ(PARAMS[row], PARAMS[wall]) << row;
        EXPECT_EQ(GAINS[row], GAINS[wall]) << row;
        // Absorption is shared within each group of four rather than taken from the wall. For
        // example, row 17 takes its filter and gain from walls[1] = 4 and its absorption from
        // ABSORBS[16].
        EXPECT_EQ(ABSORBS[row], ABSORBS[12 + (row - 12) / 4 * 4]) << row;
    }
}

TEST(MaterialTables, CheckedReadsRefuseIndicesBeyondEachTable) {
    EXPECT_EQ(absorbAt(1), 0.46875f);
    EXPECT_EQ(paramsAt(51)[FREQ_HZ], 600.0f);
    EXPECT_EQ(gainAt(52), 2.9716659f);
    for (const auto& read : {std::function<void()>([] { absorbAt(52); }), std::function<void()>([] { paramsAt(52); }),
                             std::function<void()>([] { gainAt(53); })}) {
        try {
            read();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            // Every out-of-range read must throw std::out_of_range whose what() text is the one
            // std::array::at gives.
            EXPECT_EQ(std::string(e.what()), "array::at");
        }
    }
}

}  // namespace
}  // namespace tolv::util::mt
