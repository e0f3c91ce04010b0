/*
 * Checks the watermark code book and the per-rate format tables. Each book symbol must give a code
 * of ±1 chips whose +1 positions match a stored mask, and no two symbols may share a code. Unknown
 * symbols and rates must throw std::out_of_range with the map::at message. Text must become one
 * code per character, with the fill code '-' standing in for characters outside the book and
 * padding short text to eight. plusBits folds a code into an integer mask, so that table rows and
 * duplicates compare as numbers.
 */
#include "utility/watermark/database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

namespace {

using utils::wm::WatermarkCode;

// The book row by row as a bit mask: bit i set when chip i + 1 is +1.
struct Row {
    char symbol;
    uint64_t plusBits;
};
// Ten digits, 26 capitals and the fill symbol '-': 37 rows, the count the first test asserts the
// map holds.
constexpr Row BOOK_CHECKSUM[] = {
    {'0', 0x7f86d56c3ULL}, {'1', 0x7ffe03effULL}, {'2', 0x3b62b4f3eULL}, {'3', 0x6baad9b77ULL},
    {'4', 0x48f93c608ULL}, {'5', 0x4d6ad5ab0ULL}, {'6', 0x074ed80c3ULL}, {'7', 0x00040bd78ULL},
    {'8', 0x134ad9b08ULL}, {'9', 0x71cd59b79ULL}, {'A', 0x0f83a219fULL}, {'B', 0x072048900ULL},
    {'C', 0x41c6d8a14ULL}, {'D', 0x639271f00ULL}, {'E', 0x55ab7e07fULL}, {'F', 0x7ee5c8000ULL},
    {'G', 0x442cd8e41ULL}, {'H', 0x00e7cf980ULL}, {'I', 0x3f1ed9c7eULL}, {'J', 0x7e0078f0fULL},
    {'K', 0x3f1987980ULL}, {'L', 0x0f5e01500ULL}, {'M', 0x452114845ULL}, {'N', 0x00bebeb83ULL},
    {'O', 0x63bb56ee3ULL}, {'P', 0x081e07fe1ULL}, {'Q', 0x203d3af40ULL}, {'R', 0x4187d4cffULL},
    {'S', 0x0074a952eULL}, {'T', 0x7ff009f02ULL}, {'U', 0x6344b9163ULL}, {'V', 0x708e7e3f0ULL},
    {'W', 0x600f803e0ULL}, {'X', 0x1e918c4bcULL}, {'Y', 0x7ee00f87eULL}, {'Z', 0x1c304831eULL},
    {'-', 0x2aaaaaaaaULL},
};

// Chips other than exactly 1.0f leave their bit clear; the shift needs codes of at most 64 chips.
uint64_t plusBits(const WatermarkCode& code) {
    uint64_t bits = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        if (code[i] == 1.0f) bits |= uint64_t{1} << i;
    }
    return bits;
}

// Takes a plain function pointer, to which captureless lambdas convert. Any other exception type
// escapes and fails the test, and the message must match character for character, double space
// included.
void expectKeyNotFound(void (*call)(), const std::string& what) {
    try {
        call();
        ADD_FAILURE() << what << " did not throw";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at:  key not found") << what;
    }
}

TEST(WatermarkCodeBook, HoldsExactlyTheThirtySevenCodesOfTheTable) {
    // ASSERT first: with a different count the per-row checks below could pass for a map holding
    // extra codes.
    ASSERT_EQ(utils::wm::watermarkMap.size(), std::size(BOOK_CHECKSUM));
    for (const Row& row : BOOK_CHECKSUM) {
        SCOPED_TRACE(row.symbol);
        const WatermarkCode code = utils::wm::getWatermarkCode(row.symbol);
        for (float chip : code) EXPECT_TRUE(chip == 1.0f || chip == -1.0f) << chip;
        EXPECT_EQ(plusBits(code), row.plusBits);
        // getWatermarkCode must hand back the same code as a direct lookup in watermarkMap.
        EXPECT_EQ(code, utils::wm::watermarkMap.at(row.symbol));
    }
}

TEST(WatermarkCodeBook, NoTwoSymbolsShareACode) {
    std::set<uint64_t> seen;
    for (const auto& [symbol, code] : utils::wm::watermarkMap) {
        // insert reports false in .second when the mask is already in the set.
        EXPECT_TRUE(seen.insert(plusBits(code)).second) << symbol;
    }
}

TEST(WatermarkCodeBook, SymbolOutsideTheBookThrowsOutOfRange) {
    expectKeyNotFound([] { utils::wm::getWatermarkCode('a'); }, "lower-case letter");
    expectKeyNotFound([] { utils::wm::getWatermarkCode(' '); }, "blank");
    expectKeyNotFound([] { utils::wm::getWatermarkCode('\0'); }, "nul");
}

TEST(WatermarkCodeBook, TextBecomesOneCodePerCharacterFilledToEight) {
    using utils::wm::getWatermarkCode;
    const WatermarkCode fill = getWatermarkCode('-');
    struct Case {
        std::string text;
        std::string expectedSymbols;  // the book symbol of every code, in order
    };
    // Short text is padded to eight codes with '-'. Longer text keeps one code per character, as
    // the eleven codes of HELLO WORLD show, and the blank takes the fill code in its place.
    const Case cases[] = {
        {"A1", "A1------"},
        {"ab", "--------"},  // lower case is not in the book and takes the fill code
        {"", "--------"},
        {"HELLO WORLD", "HELLO-WORLD"},
        {"0123456789", "0123456789"},
        {"ZZZZZZZZ", "ZZZZZZZZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto codes = utils::wm::getWatermarkCodes(c.text);
        ASSERT_EQ(codes.size(), c.expectedSymbols.size());
        for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(codes[i], getWatermarkCode(c.expectedSymbols[i])) << i;
    }
    EXPECT_EQ(utils::wm::getWatermarkCodes("A1").back(), fill);
}

TEST(WatermarkFormat, FrameLengthAndSkipThresholdCoverTheElevenRates) {
    struct Case {
        uint32_t rate;
        uint32_t frameLength;
        float skip;
    };
    const Case cases[] = {
        {8000, 32, 2.225f},    {11025, 64, 3.098f},  {16000, 64, 3.124f},  {22050, 128, 4.372f},
        {24000, 128, 4.428f},  {32000, 128, 4.36f},  {44100, 256, 6.135f}, {48000, 256, 6.126f},
        {88200, 512, 8.662f},  {96000, 512, 8.634f}, {192000, 1024, 12.19f},
    };
    // Both tables must hold exactly the eleven rates below, so a rate added without a case here
    // fails.
    ASSERT_EQ(tolv::filters::PROCESS_LEN_MAP.size(), std::size(cases));
    ASSERT_EQ(tolv::filters::SKIP_PARAMETER.size(), std::size(cases));
    for (const Case& c : cases) {
        // Frame length doubles from 32 at 8000 Hz to 1024 at 192000 Hz; 44100 and 48000 share 256.
        EXPECT_EQ(tolv::filters::getFrameSize(c.rate), c.frameLength) << c.rate;
        // Exact float comparison: the stored threshold must be the float nearest the literal.
        EXPECT_EQ(tolv::filters::SKIP_PARAMETER.at(c.rate), c.skip) << c.rate;
    }
}

TEST(WatermarkFormat, UnsupportedRateThrowsOutOfRange) {
    expectKeyNotFound([] { tolv::filters::getFrameSize(12000); }, "12000");
    expectKeyNotFound([] { tolv::filters::getFrameSize(0); }, "0");
    // Lookups are exact: 48001 gets no nearest rate and throws just as 0 and 12000 do.
    expectKeyNotFound([] { tolv::filters::getFrameSize(48001); }, "48001");
}

TEST(WatermarkFormat, CrossFadeWeightsRiseFromZeroAndKeepTheirSixDigitValues) {
    for (const auto* weights : {&tolv::filters::QIM_SMOOTH_FACTOR, &tolv::filters::SVD_SMOOTH_FACTOR}) {
        ASSERT_FALSE(weights->empty());
        EXPECT_EQ(weights->front(), 0.0f);
        for (size_t i = 1; i < weights->size(); ++i) {
            EXPECT_GT((*weights)[i], (*weights)[i - 1]);
            EXPECT_LT((*weights)[i], 1.0f);
        }
    }
    EXPECT_EQ(tolv::filters::QIM_SMOOTH_FACTOR.size(), 5u);
    ASSERT_EQ(tolv::filters::SVD_SMOOTH_FACTOR.size(), 15u);
    // Not k / 15: the rounded decimals are the weights.
    EXPECT_EQ(tolv::filters::SVD_SMOOTH_FACTOR[1], 0.066667f);
    // 1.0f / 15.0f rounds to a different float, so a table computed as k / 15 fails here.
    EXPECT_NE(tolv::filters::SVD_SMOOTH_FACTOR[1], 1.0f / 15.0f);
    EXPECT_EQ(tolv::filters::SVD_SMOOTH_FACTOR[14], 0.933333f);
    // The band limits are compared as whole vectors of uint64_t, order included.
    EXPECT_EQ(tolv::filters::QIM_ENC_FREQ_BAND, (std::vector<uint64_t>{15, 25}));
    EXPECT_EQ(tolv::filters::SVD_ENC_FREQ_BAND, (std::vector<uint64_t>{17, 32}));
}

}  // namespace
