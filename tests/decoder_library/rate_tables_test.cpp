/*
 * Checks that the decoder's rate tables agree with the writer's and with the watermark format.
 * frameSizeByRate must equal the writer's PROCESS_LEN_MAP and FRAME_LENGTH_BY_RATE entry for
 * entry. An unsupported rate gives 0 from frameLengthAt and std::out_of_range from getFrameSize.
 * rateTrialOrder gives each supported rate its own list of all eleven rates to try.
 */
#include "entry/rate_tables.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "utility/watermark/database.h"
#include "utility/watermark/watermark_format.h"

namespace kestrum {
namespace {

TEST(RateTables, FrameLengthsAreTheFormatsFrameLengthsAsTheWriterUsesThem) {
    // The writer's map is copied into a std::map so the comparison ignores the writer's container
    // type and entry order.
    EXPECT_EQ(frameSizeByRate, (std::map<uint32_t, uint32_t>(tolv::filters::PROCESS_LEN_MAP.begin(),
                                                               tolv::filters::PROCESS_LEN_MAP.end())));
    ASSERT_EQ(frameSizeByRate.size(), tolv::util::wm::FRAME_LENGTH_BY_RATE.size());
    for (const auto& r : tolv::util::wm::FRAME_LENGTH_BY_RATE) {
        EXPECT_EQ(frameSizeByRate.at(r.rate), r.frameLength) << r.rate;
        EXPECT_EQ(tolv::util::wm::frameLengthAt(r.rate), r.frameLength) << r.rate;
    }
    // 12000 Hz has no frame length; the format's lookup returns 0 while getFrameSize throws.
    EXPECT_EQ(tolv::util::wm::frameLengthAt(12000), 0u);
    EXPECT_EQ(frameSizeByRate.size(), 11u);
    EXPECT_EQ(getFrameSize(8000), 32u);
    EXPECT_EQ(getFrameSize(192000), 1024u);
    EXPECT_THROW(getFrameSize(12000), std::out_of_range);
}

TEST(RateTables, TrialOrderStartsWithTheOwnRateThenTheFixedSequence) {
    ASSERT_EQ(rateTrialOrder.size(), 11u);
    // Each list puts its own rate first, then follows 44100, 48000, 88200, 96000, 192000, 22050,
    // 24000, 32000, 11025, 16000, 8000 with that rate removed. So 8000 moves from last to first.
    EXPECT_EQ(rateTrialOrder.at(8000),
              (std::vector<uint32_t>{8000, 44100, 48000, 88200, 96000, 192000, 22050, 24000, 32000, 11025, 16000}));
    EXPECT_EQ(rateTrialOrder.at(44100),
              (std::vector<uint32_t>{44100, 48000, 88200, 96000, 192000, 22050, 24000, 32000, 11025, 16000, 8000}));
    EXPECT_EQ(rateTrialOrder.at(48000),
              (std::vector<uint32_t>{48000, 44100, 88200, 96000, 192000, 22050, 24000, 32000, 11025, 16000, 8000}));
    EXPECT_EQ(rateTrialOrder.at(192000),
              (std::vector<uint32_t>{192000, 44100, 48000, 88200, 96000, 22050, 24000, 32000, 11025, 16000, 8000}));
    for (const auto& [rate, order] : rateTrialOrder) {
        // Every rate with a trial order must also have a frame length, or the decode could not
        // frame audio at it.
        EXPECT_EQ(frameSizeByRate.count(rate), 1u);
        std::map<uint32_t, uint32_t> seen;
        for (uint32_t r : order) ++seen[r];
        EXPECT_EQ(seen.size(), 11u) << rate;  // every supported rate exactly once
    }
}

}  // namespace
}  // namespace kestrum
