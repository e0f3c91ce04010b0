#pragma once
// The frame alignment search of the scoring and the per-character check that follows it.
//
// For each alignment tried, both chip streams are correlated with the text's chips; the search scans alignments
// 0, 1, 2, ... until the best correlation reaches 0.7, keeps climbing while each new alignment improves on it, and
// then recomputes the streams once at the best alignment. When no alignment reaches 0.7 it scans all of them and
// recomputes at the best one if that reached 0.35, or gives up with the best value.
//
// The climb can stop short of the frame grid: the SVD chip survives a shift of a few samples in steady material,
// so a neighbouring alignment may pass 0.7 and stop rising by chance while the true one, a few samples on,
// correlates near 1. The characters do not hold there. When the character check fails at the alignment where the
// climb stopped, the search therefore reads the alignments it skipped and checks again at the best of all of them.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestrum {

// The chip streams read at one alignment and where each correlates best with the text.
struct AlignmentPass {
    float qimPeak = 0.0f;  // g: the largest correlation of the QIM stream
    float svdPeak = 0.0f;  // f: the largest correlation of the SVD stream
    int64_t qimIdx = 0;
    int64_t svdIdx = 0;
    std::vector<float> qimSeq;
    std::vector<float> svdSeq;
};

struct SearchOutcome {
    float best = 0.0f;
    // The pass recomputed at the best alignment, to be checked character by character; empty when the search gave
    // up below 0.35.
    std::optional<AlignmentPass> recheck;
    uint64_t bestOffset = 0;
};

inline constexpr float kGoodCorrelation = 0.7f;
inline constexpr double kUsableCorrelation = 0.35;
inline constexpr float kCharacterConfirmed = 0.5f;
inline constexpr float kUnconfirmedScore = 10.0f;
inline constexpr uint64_t kCharacterCorrelationSize = 96;

// The search as a state machine fed with one pass at a time, so that passes can be read ahead, in parallel, and
// handed over in order.
class AlignmentSearch {
public:
    explicit AlignmentSearch(uint64_t frameSize);

    bool done() const { return done_; }
    // The alignment whose pass the search needs next (while not done).
    uint64_t nextOffset() const { return off_; }
    // When the pass asked for next is the one recomputed at the best alignment, hands over the pass already read
    // there (reading it again gives the same) and returns true; otherwise changes nothing and returns false.
    bool feedRecomputedPass() {
        if (!reRun_) return false;
        feed(bestPass_);
        return true;
    }
    // Hands over the pass read at nextOffset().
    void feed(AlignmentPass pass);
    // The result once done().
    const SearchOutcome& outcome() const { return outcome_; }
    // Called once done() when the character check failed at the recomputed alignment: the search goes on over the
    // alignments the climb skipped (it asks for them in order) and then recomputes at the best alignment of all.
    // False, and nothing changes, when every alignment has already been read or the search gave up below 0.35.
    bool resumeAfterFailedCheck();

private:
    uint64_t last_;
    float best_ = 0.0f;
    uint64_t bestOff_ = 0;
    uint64_t off_ = 0;
    uint64_t lastRead_ = 0;  // the furthest alignment read while scanning
    bool reRun_ = false;
    bool done_ = false;
    bool exhaustive_ = false;  // resumed: no early stop, every remaining alignment is read
    AlignmentPass bestPass_;
    SearchOutcome outcome_;
};

// `evaluate(offset)` reads the streams at one alignment; offsets run from 0 to frameSize - 1.
SearchOutcome searchAlignment(uint64_t frameSize, const std::function<AlignmentPass(uint64_t)>& evaluate);

// The score of a done search: its best value when it gave up below 0.35, else the character check at the
// recomputed alignment. When that check fails and the search can resume, it is resumed and false is returned
// (feed it on, then ask again); true with the final score otherwise.
bool concludeSearch(AlignmentSearch& search, const std::vector<float>& ref, float& score);

// Confirms every character of the text (codes of 35 chips each, concatenated in `ref`) in the streams of `pass`:
// each character's 35 chips must correlate with its code by at least 0.5 at one of the positions where the message
// recurs, in the QIM stream or else in the SVD stream. Returns `best` when all are confirmed, else 10.
float checkCharacters(const AlignmentPass& pass, const std::vector<float>& ref, float best);

// The index of the largest of values[0 .. count - 1]: scanning from 0, a later value wins only when it compares
// strictly greater, so the first of equal maxima wins.
int64_t peakIndex(const std::vector<float>& values, size_t count);

}  // namespace kestrum
