#include "scoring/alignment_search.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Runs a search to its end through `s`, recording the offsets asked for: passes at the best alignment, when
// recomputed, are the ones already read there.
void runToEnd(AlignmentSearch& search, FakeStreams& s) {
    while (!search.done()) search.feed(s(search.nextOffset()));
}

TEST(AlignmentSearch, AfterAFailedCheckReadsTheSkippedAlignmentsAndRecomputesAtTheBestOfAll) {
    struct Case {
        const char* name;
        std::vector<float> peaks;
        std::vector<uint64_t> firstAsked;   // up to the first outcome
        bool resumes;
        std::vector<uint64_t> resumedAsked;  // after resuming, up to the second outcome
        int64_t recheckedAt;                 // where the second outcome recomputed
        float best;
    };
    const Case cases[] = {
        {"the climb stopped at a neighbour of a better alignment", {0.1f, 0.72f, 0.71f, 0.3f, 0.99f, 0.5f},
         {0, 1, 2, 1}, true, {3, 4, 5, 4}, 4, 0.99f},
        {"no better alignment follows: the same one again", {0.1f, 0.9f, 0.8f, 0.3f, 0.2f, 0.1f},
         {0, 1, 2, 1}, true, {3, 4, 5, 1}, 1, 0.9f},
        {"every alignment read already (none reached 0.7)", {0.1f, 0.5f, 0.2f, 0.4f, 0.3f, 0.1f},
         {0, 1, 2, 3, 4, 5, 1}, false, {}, 1, 0.5f},
        {"the climb ended at the last alignment", {0.1f, 0.2f, 0.3f, 0.4f, 0.75f, 0.8f},
         {0, 1, 2, 3, 4, 5, 5}, false, {}, 5, 0.8f},
        {"gave up below 0.35: nothing to check", {0.1f, 0.2f, 0.3f, 0.1f, 0.2f, 0.3f},
         {0, 1, 2, 3, 4, 5}, false, {}, -1, 0.3f},
    };
    for (const Case& c : cases) {
        FakeStreams s;
        s.peaks = c.peaks;
        AlignmentSearch search(c.peaks.size());
        runToEnd(search, s);
        EXPECT_EQ(s.asked, c.firstAsked) << c.name;
        s.asked.clear();
        ASSERT_EQ(search.resumeAfterFailedCheck(), c.resumes) << c.name;
        if (c.resumes) {
            runToEnd(search, s);
            EXPECT_EQ(s.asked, c.resumedAsked) << c.name;
            // Everything has been read now: a second failure ends the search.
            EXPECT_FALSE(search.resumeAfterFailedCheck()) << c.name;
        }
        EXPECT_TRUE(search.done()) << c.name;
        const SearchOutcome& out = search.outcome();
        EXPECT_EQ(out.recheck.has_value(), c.recheckedAt >= 0) << c.name;
        if (out.recheck) {
            EXPECT_EQ(out.recheck->qimIdx, c.recheckedAt) << c.name;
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

// A search concluded the way the decoder concludes it: the character check at the alignment where the climb
// stopped, and, when a character is missing there, at the best alignment of all.
TEST(AlignmentSearch, ConcludingChecksTheCharactersAgainAtTheBestAlignmentWhenTheClimbStoppedShort) {
    const Message msg("A1");
    const int64_t M = msg.M;
    const int64_t frames = 3 * M + 50;
    struct Case {
        const char* name;
        std::vector<float> peaks;
        std::vector<int64_t> carrying;  // alignments whose QIM stream holds the message
        float score;
        std::vector<uint64_t> asked;
    };
    const Case cases[] = {
        {"the climb's alignment holds the characters", {0.1f, 0.8f, 0.75f, 0.3f, 0.95f, 0.2f}, {1, 4}, 0.8f,
         {0, 1, 2, 1}},
        {"they hold only at the best alignment, past the climb", {0.1f, 0.8f, 0.75f, 0.3f, 0.95f, 0.2f}, {4}, 0.95f,
         {0, 1, 2, 1, 3, 4, 5, 4}},
        {"they hold nowhere", {0.1f, 0.8f, 0.75f, 0.3f, 0.95f, 0.2f}, {}, kUnconfirmedScore,
         {0, 1, 2, 1, 3, 4, 5, 4}},
        {"below 0.35 everywhere: the best value, no check", {0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.0f}, {2}, 0.3f,
         {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> asked;
        const auto evaluate = [&](uint64_t off) {
            asked.push_back(off);
            AlignmentPass p;
            p.qimPeak = c.peaks.at(off);
            p.qimIdx = M - 1;
            const bool carries = std::find(c.carrying.begin(), c.carrying.end(), static_cast<int64_t>(off)) !=
                                 c.carrying.end();
            p.qimSeq = carries ? msg.stream(frames, {0}) : msg.stream(frames, {});
            p.svdSeq = msg.stream(frames, {});
            return p;
        };
        AlignmentSearch search(c.peaks.size());
        float score = -1.0f;
        do {
            while (!search.done()) search.feed(evaluate(search.nextOffset()));
        } while (!concludeSearch(search, msg.ref, score));
        EXPECT_FLOAT_EQ(score, c.score) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

}  // namespace
}  // namespace kestrum
