#include "scoring/alignment_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "utility/watermark/database.h"

namespace kestrum {
namespace {

// An evaluator that reports a given peak per offset and records the offsets asked for.
struct FakeStreams {
    std::vector<float> peaks;  // by offset; the QIM peak (the SVD peak is 0)
    std::vector<uint64_t> asked;
    AlignmentPass operator()(uint64_t off) {
        asked.push_back(off);
        AlignmentPass p;
        p.qimPeak = peaks.at(off);
        p.qimIdx = static_cast<int64_t>(off);  // lets the test see which pass came back
        return p;
    }
};

std::vector<uint64_t> range(uint64_t from, uint64_t to) {
    std::vector<uint64_t> v;
    for (uint64_t i = from; i < to; ++i) v.push_back(i);
    return v;
}

TEST(AlignmentSearch, ClimbsPastAGoodCorrelationAndRecomputesAtItsPeak) {
    FakeStreams s;
    s.peaks = {0.1f, 0.2f, 0.1f, 0.3f, 0.5f, 0.72f, 0.75f, 0.74f, 0.9f, 0.1f};
    const SearchOutcome out = searchAlignment(10, std::ref(s));
    std::vector<uint64_t> expected = range(0, 8);
    expected.push_back(6);
    EXPECT_EQ(s.asked, expected);
    ASSERT_TRUE(out.recheck.has_value());
    EXPECT_EQ(out.recheck->qimIdx, 6);
    EXPECT_FLOAT_EQ(out.best, 0.75f);
}

TEST(AlignmentSearch, ScansEveryAlignmentWhenNoneReachesAGoodCorrelation) {
    struct Case {
        const char* name;
        std::vector<float> peaks;
        bool recheck;
        uint64_t bestOffset;
        float best;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"all below 0.35", {0.1f, 0.3f, 0.2f, 0.34f, 0.0f}, false, 3, 0.34f},
        {"best 0.69 in the middle", {0.1f, 0.69f, 0.2f, 0.5f, 0.0f}, true, 1, 0.69f},
        {"best at the last alignment", {0.1f, 0.2f, 0.2f, 0.3f, 0.4f}, true, 4, 0.4f},
        {"NaN never becomes best", {nan, 0.2f, nan, 0.1f, nan}, false, 1, 0.2f},
        {"negative only", {-0.5f, -0.9f, -0.1f, -0.2f, -0.3f}, false, 0, 0.0f},
    };
    for (const Case& c : cases) {
        FakeStreams s;
        s.peaks = c.peaks;
        const SearchOutcome out = searchAlignment(5, std::ref(s));
        std::vector<uint64_t> expected = range(0, 5);
        if (c.recheck) expected.push_back(c.bestOffset);
        EXPECT_EQ(s.asked, expected) << c.name;
        EXPECT_EQ(out.recheck.has_value(), c.recheck) << c.name;
        if (c.recheck) {
            EXPECT_EQ(out.recheck->qimIdx, static_cast<int64_t>(c.bestOffset)) << c.name;
        }
        EXPECT_FLOAT_EQ(out.best, c.best) << c.name;
    }
}

TEST(AlignmentSearch, PeakIndexTakesTheFirstOfEqualMaximaWithinTheCount) {
    EXPECT_EQ(peakIndex({0.1f, 0.5f, 0.5f, 0.2f}, 4), 1);
    EXPECT_EQ(peakIndex({0.1f, 0.2f, 0.3f, 0.9f}, 3), 2);
    EXPECT_EQ(peakIndex({}, 3), 0);
}

// The chips of a text laid out as the writer lays them: the message in QIM, then in SVD, alternating.
struct Message {
    std::vector<float> ref;
    int64_t M = 0;
    explicit Message(const std::string& text) {
        for (const auto& code : utils::wm::getWatermarkCodes(text)) ref.insert(ref.end(), code.begin(), code.end());
        M = static_cast<int64_t>(ref.size());
    }
    // A stream of `frames` values holding the message at the given starts and zeros elsewhere.
    std::vector<float> stream(int64_t frames, std::initializer_list<int64_t> starts) const {
        std::vector<float> s(static_cast<size_t>(frames), 0.0f);
        for (int64_t start : starts) {
            for (int64_t i = 0; i < M && start + i < frames; ++i) s[static_cast<size_t>(start + i)] = ref[static_cast<size_t>(i)];
        }
        return s;
    }
};

TEST(CharacterCheck, ConfirmsEachCharacterInEitherStreamOrReportsTen) {
    const Message msg("A1");
    ASSERT_EQ(msg.M, 280);
    const int64_t M = msg.M;
    const int64_t frames = 3 * M + 50;
    struct Case {
        const char* name;
        std::vector<float> qim;
        std::vector<float> svd;
        bool qimPeak;  // the peak was found in the QIM stream (else in the SVD stream)
        int64_t idx;
        float score;
    };
    std::vector<float> qimBroken = msg.stream(frames, {0});
    for (int64_t i = 35; i < 70; ++i) qimBroken[static_cast<size_t>(i)] = -qimBroken[static_cast<size_t>(i)];  // '1'
    const Case cases[] = {
        {"every character in the QIM copy", msg.stream(frames, {0}), msg.stream(frames, {}), true, M - 1, 0.8f},
        {"a character missing from QIM found in SVD", qimBroken, msg.stream(frames, {M}), true, M - 1, 0.8f},
        {"a character missing from both", qimBroken, msg.stream(frames, {}), true, M - 1, 10.0f},
        {"peak in SVD places the QIM copy one message later", msg.stream(frames, {M}), msg.stream(frames, {}),
         false, M - 1, 0.8f},
        {"too short to hold a message after the peak", msg.stream(M, {0}), msg.stream(M, {}), true, M - 1, 10.0f},
    };
    for (const Case& c : cases) {
        AlignmentPass pass;
        pass.qimSeq = c.qim;
        pass.svdSeq = c.svd;
        pass.qimPeak = c.qimPeak ? 0.8f : 0.1f;
        pass.svdPeak = c.qimPeak ? 0.1f : 0.8f;
        pass.qimIdx = c.idx;
        pass.svdIdx = c.idx;
        EXPECT_EQ(checkCharacters(pass, msg.ref, 0.8f), c.score) << c.name;
    }
}

}  // namespace
}  // namespace kestrum
