#pragma once
// Values that name the round of a racing thread that wrote them, so that a block's reader can tell which of that
// thread's writes the block took: whether it took one at all, whether it was older than a write that had returned
// before the block began, and whether it was newer than any taken before (the progress the engine shows).
//
// A mark is origin + (round % kRounds) * step, with `step` a power of two small enough that every mark is exact in a
// float; a value that is no mark came from no round (a default, a value the test set before the race). A block is
// judged by the rounds that could have published what it took: from the newest one of interest that had returned
// before it began (`due`) to the one under way once it had ended (`underWay`, RacingThreads::rounds() then). A
// thread that made kRounds rounds or more within one block (a block preempted on a busy machine) leaves the block
// unjudged.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace tolv::testing {

struct RoundMark {
    static constexpr int64_t kRounds = 1024;
    float origin;
    float step;

    float of(uint64_t round) const { return origin + static_cast<float>(round % kRounds) * step; }
    // The round (modulo kRounds) that `value` names, or -1 when it names none.
    int64_t roundOf(float value) const {
        const float k = (value - origin) / step;
        if (!(k >= 0.0f && k < static_cast<float>(kRounds)) || k != std::floor(k)) return -1;
        const auto round = static_cast<int64_t>(k);
        return of(static_cast<uint64_t>(round)) == value ? round : -1;
    }
};

// What the blocks took of one racing thread's rounds.
class HeardRounds {
public:
    // What a block that shows no value of the thread took: nothing that can be judged (by default), or, with
    // `noneShownIsUnchanged`, what the last block that showed any took (a measurement that was not repeated because
    // its input did not change).
    explicit HeardRounds(bool noneShownIsUnchanged = false) : noneShownIsUnchanged_(noneShownIsUnchanged) {}

    // One block, with the marks of the values it took of this thread (-1 for a value that is no mark).
    void block(int64_t due, int64_t underWay, std::initializer_list<int64_t> marks) {
        block(due, underWay, marks.begin(), marks.end());
    }
    template <class It>
    void block(int64_t due, int64_t underWay, It first, It last) {
        const int64_t blockNumber = blocks_++;
        if (due >= 0 && underWay - due + 1 >= kRounds) {
            // Too many rounds to tell which one the block took: at least the one due, and an unknown one after that
            // may stand until a later block shows what it took.
            note(due);
            unknown_ = true;
            return;
        }
        int64_t newest = -1;
        bool missed = false;
        int64_t missedMark = -1;
        if (first == last) {
            // What the last block that showed any took stands: a mark that a round from `due` on may have written
            // again, as the mark of a round kRounds later is the same.
            if (noneShownIsUnchanged_ && !unknown_ && due >= 0 && heard_ < due) {
                const int64_t again = resolve(heard_ % kRounds, due, underWay);
                missed = again == kStale;
                newest = again;
            }
        } else {
            unknown_ = false;
        }
        for (It m = first; m != last; ++m) {
            const int64_t round = resolve(*m, due, underWay);
            if (round == kStale) {
                missed = true;
                missedMark = *m;
            } else if (round > newest) {
                newest = round;
            }
        }
        if (missed && missed_++ == 0) {
            firstMissed_ = "block " + std::to_string(blockNumber) + " took " +
                           (first == last    ? std::string("nothing new")
                            : missedMark < 0 ? std::string("a value of no round")
                                             : "the mark of round " + std::to_string(missedMark) + " (modulo " +
                                                   std::to_string(kRounds) + ")") +
                           " while round " + std::to_string(due) + " had returned";
        }
        note(newest);
    }

    // Blocks that took a round newer than any taken before.
    uint64_t newer() const { return newer_; }
    // Blocks that took nothing, or a value older than a round that had returned before they began.
    uint64_t missed() const { return missed_; }
    const std::string& firstMissed() const { return firstMissed_; }

private:
    static constexpr int64_t kRounds = RoundMark::kRounds;
    static constexpr int64_t kStale = -2;

    // The round (counted from 0, not modulo) that could have published a value of `mark` in a block of fewer than
    // kRounds rounds: kStale when none could, and -1 when it came from no round while none was due.
    static int64_t resolve(int64_t mark, int64_t due, int64_t underWay) {
        if (due < 0) {
            if (mark < 0) return -1;
            const int64_t round = underWay - (((underWay - mark) % kRounds) + kRounds) % kRounds;
            return round >= 0 ? round : -1;
        }
        if (mark < 0) return kStale;
        const int64_t ahead = (((mark - due) % kRounds) + kRounds) % kRounds;
        return ahead <= underWay - due ? due + ahead : kStale;
    }
    // A block took `round`: progress when it is newer than any before.
    void note(int64_t round) {
        if (round <= heard_) return;
        heard_ = round;
        ++newer_;
    }

    bool noneShownIsUnchanged_;
    int64_t heard_ = -1;    // the newest round taken so far
    bool unknown_ = false;  // a newer one than heard_ may have been taken, in a block that could not be told
    uint64_t blocks_ = 0, newer_ = 0, missed_ = 0;
    std::string firstMissed_;
};

}  // namespace tolv::testing
