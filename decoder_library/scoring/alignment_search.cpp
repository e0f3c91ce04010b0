/*
 * Runs the frame alignment search and scores its result. AlignmentSearch keeps the scan state
 * between feed calls; after each pass it moves to the next offset, sends the search back to the
 * best offset for one recomputed pass, or gives up. concludeSearch checks the characters through
 * checkCharacters and may resume the same search, so a caller keeps feeding and concluding until
 * it returns true.
 */
#include "scoring/alignment_search.h"

#include <algorithm>
#include <cassert>

#include "correlation/normalized_cross_correlation.h"
#include "utility/watermark/database.h"

namespace kestrum {

int64_t peakIndex(const std::vector<float>& values, size_t count) {
    count = std::min(count, values.size());
    size_t best = 0;
    for (size_t i = 1; i < count; ++i) {
        if (values[i] > values[best]) best = i;
    }
    return static_cast<int64_t>(best);
}

AlignmentSearch::AlignmentSearch(uint64_t frameSize) : last_(frameSize - 1) { assert(frameSize >= 1); }

void AlignmentSearch::feed(AlignmentPass pass) {
    assert(!done_);
    // A pass counts by the larger of its two peaks. best_ starts at 0, so while no pass exceeds 0,
    // bestOff_ stays 0.
    const float cur = pass.qimPeak > pass.svdPeak ? pass.qimPeak : pass.svdPeak;
    const bool better = cur > best_;
    if (better) {
        bestOff_ = off_;
        best_ = cur;
    }
    // The pass fed while reRun_ is set is the recomputed one and becomes the outcome as it is;
    // lastRead_ and bestPass_ keep what the scan left.
    if (reRun_) {
        outcome_ = {best_, std::move(pass), off_};
        done_ = true;
        return;
    }
    lastRead_ = off_;
    if (better) bestPass_ = std::move(pass);
    if ((best_ < kGoodCorrelation || exhaustive_) && off_ != last_) {
        ++off_;
    } else if (off_ == last_ && static_cast<double>(best_) < kUsableCorrelation) {
        outcome_ = {best_, std::nullopt, bestOff_};
        done_ = true;
    } else if (off_ == last_) {
        off_ = bestOff_;
        reRun_ = true;
    } else if (cur == best_) {
        ++off_;  // still rising
    } else {
        off_ = bestOff_;
        reRun_ = true;
    }
}

bool AlignmentSearch::resumeAfterFailedCheck() {
    assert(done_);
    // Resuming starts after the furthest offset scanned and keeps best_ and bestOff_, so the final
    // recompute uses the best of both stretches.
    if (!outcome_.recheck || lastRead_ == last_) return false;
    off_ = lastRead_ + 1;
    reRun_ = false;
    done_ = false;
    exhaustive_ = true;
    outcome_ = {};
    return true;
}

SearchOutcome searchAlignment(uint64_t frameSize, const std::function<AlignmentPass(uint64_t)>& evaluate) {
    AlignmentSearch search(frameSize);
    while (!search.done()) search.feed(evaluate(search.nextOffset()));
    return search.outcome();
}

bool concludeSearch(AlignmentSearch& search, const std::vector<float>& ref, float& score) {
    const SearchOutcome& outcome = search.outcome();
    score = outcome.recheck ? checkCharacters(*outcome.recheck, ref, outcome.best) : outcome.best;
    // Because of the short-circuit, the search resumes only when the score is the unconfirmed
    // value.
    return score != kUnconfirmedScore || !search.resumeAfterFailedCheck();
}

namespace {

bool confirmedIn(const std::vector<float>& seq, int64_t start, int64_t period, int64_t messageLength, size_t k,
                 const std::vector<float>& code) {
    const int64_t nFrames = static_cast<int64_t>(seq.size());
    const int64_t chips = static_cast<int64_t>(utils::wm::CODE_LENGTH);
    // at runs over the positions where a copy of the message ends, one per period, starting from
    // start reduced modulo the period.
    for (int64_t at = start % period; at < nFrames - messageLength; at += period) {
        // With M of 70 and 35 chips, a copy ending at 200 holds character 0 at 131 to 165 and
        // character 1 at 166 to 200.
        const int64_t s = at + 1 - messageLength + chips * static_cast<int64_t>(k);
        if (s < 0) continue;
        assert(s + chips <= nFrames);
        const std::vector<float> seg(seq.begin() + s, seq.begin() + s + chips);
        const std::vector<float> r = normalizedCrossCorrelation(seg, code, kCharacterCorrelationSize);
        if (r[chips - 1] >= kCharacterConfirmed) return true;
    }
    return false;
}

}  // namespace

float checkCharacters(const AlignmentPass& pass, const std::vector<float>& ref, float best) {
    const size_t chips = utils::wm::CODE_LENGTH;
    const int64_t M = static_cast<int64_t>(ref.size());
    // The copies of the message in each stream recur every two message lengths.
    const int64_t P = 2 * M;
    // The peak in one stream places the other method's copy of the message one message length later.
    int64_t startQ = 0;
    int64_t startS = 0;
    if (pass.qimPeak > pass.svdPeak) {
        startQ = pass.qimIdx;
        startS = pass.qimIdx + M;
    } else {
        startQ = pass.svdIdx + M;
        startS = pass.svdIdx;
    }
    for (size_t k = 0; k * chips < ref.size(); ++k) {
        const std::vector<float> code(ref.begin() + static_cast<std::ptrdiff_t>(k * chips),
                                      ref.begin() + static_cast<std::ptrdiff_t>((k + 1) * chips));
        // A character passes if it is confirmed in either stream; one missing from both fails the
        // whole text.
        if (confirmedIn(pass.qimSeq, startQ, P, M, k, code)) continue;
        if (confirmedIn(pass.svdSeq, startS, P, M, k, code)) continue;
        return kUnconfirmedScore;
    }
    return best;
}

}  // namespace kestrum
