#pragma once
// Whether a race that met its ceiling may skip. A count the race fell short of waited on threads: its own racing
// thread (a setter whose writes the blocks should hear) and, when the blocks fell short too, the thread that ran
// them. The count may skip only when one of them was kept from a core by a busy machine; when each of them slept or
// spun instead, it was waiting for something (a setter blocked on the blocks, an engine that never showed its
// writes) and the test fails, saying how each thread spent the race. As WatchedThread tells it:
//   - a racing thread that had kWaitingSpin on a core in the race spun: far more than any race needs of it;
//   - one that went on finishing rounds (one within kWaitingSleep of the ceiling) was kept from a core, if slow;
//   - one that finished none for that long is watched for kWaitingSleep more: mostly asleep then, it slept; waiting
//     for a core at least as long as it had one, it was kept from a core; else it spun;
//   - the blocks' thread (whose time on a core is its progress) was kept from a core if it waited for one at least
//     as long as it had one.
// Each thread's time is split, from the kernel's scheduler statistics, into time on a core, time runnable but
// waiting for one, and time asleep (a lock, a condition, a sleep). Where the kernel keeps no such statistics, a
// thread that cannot be told otherwise is given the benefit of the doubt.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "race_rounds.h"

namespace tolv::testing {

// How a race that fell short ends: skipped (the shortfall was the machine's) or failed, and why.
struct Shortfall {
    bool excused = false;
    std::string why;
};

class RaceWatch {
public:
    // The thread that runs the blocks, among the threads a count waits on (racing threads by their number).
    static constexpr int kBlocksThread = -1;

    // Watches, from now on, the calling thread (the one that runs the blocks) and every thread of `racers`: made as
    // soon as they have started, before they are waited for, so that one stuck in its first round is judged too. A
    // racing thread that had `spin` on a core in the race spun.
    explicit RaceWatch(const RacingThreads& racers, std::chrono::nanoseconds spin = kWaitingSpin)
        : racers_(racers), spin_(spin) {
        threads_.push_back(&self_);
        for (size_t t = 0; t < racers.size(); ++t) threads_.push_back(&racers.watched(t));
        begin_ = sample();
    }
    RaceWatch(const RaceWatch&) = delete;
    RaceWatch& operator=(const RaceWatch&) = delete;

    // Runs step() until enough() or the deadline, as raceUntil does; a race that meets the ceiling judges its
    // threads at once, while they all still run (watching one stuck in a round for kWaitingSleep more).
    template <class Enough, class Step>
    bool race(const RaceDeadline& deadline, Enough&& enough, Step&& step) {
        const bool reached = raceUntil(deadline, enough, step);
        if (!reached) judgeAll();
        return reached;
    }

    // The verdict on a race that fell short of the counts in `shortCounts`, each given by the threads it waited on;
    // `counts` says how far they got. The threads are judged when race() met the ceiling, or else now (while the
    // racing threads still run).
    Shortfall shortfall(const std::vector<std::vector<int>>& shortCounts, const std::string& counts) const {
        if (judged_.empty()) judgeAll();
        std::vector<bool> told(threads_.size(), false);
        std::string kept, waited;
        bool excused = !shortCounts.empty();
        for (const auto& count : shortCounts) {
            bool keptAway = false;
            for (int thread : count) {
                const auto i = static_cast<size_t>(thread + 1);
                if (i >= threads_.size()) continue;
                if (!told[i]) {
                    told[i] = true;
                    std::string& into = judged_[i].keptAway ? kept : waited;
                    into += (into.empty() ? "" : "; ") +
                            (i == 0 ? std::string("the blocks' thread") : "racing thread " + std::to_string(i - 1)) +
                            " " + judged_[i].account;
                }
                keptAway = keptAway || judged_[i].keptAway;
            }
            excused = excused && keptAway;
        }
        if (shortCounts.empty()) return {false, "the race fell short, yet no count did: " + counts};
        if (excused) return {true, counts + ": kept from a core by a busy machine (" + kept + ")"};
        return {false, counts + ": the threads it waited on slept or spun instead of waiting for a core (" + waited +
                           (kept.empty() ? "" : "; the others: " + kept) + ")"};
    }
    // The same for the usual race: `racerShort[t]` tells whether the count of racer t (its writes the blocks heard,
    // say) fell short, `blocksShort` whether the blocks' own count did. A racer's count waits on the racer, and on
    // the blocks' thread only when the blocks fell short too: blocks that ran enough heard whatever was written.
    Shortfall shortfall(const std::vector<bool>& racerShort, bool blocksShort, const std::string& counts) const {
        std::vector<std::vector<int>> shortCounts;
        if (blocksShort) shortCounts.push_back({kBlocksThread});
        for (size_t t = 0; t < racerShort.size(); ++t) {
            if (!racerShort[t]) continue;
            shortCounts.push_back({static_cast<int>(t)});
            if (blocksShort) shortCounts.back().push_back(kBlocksThread);
        }
        return shortfall(shortCounts, counts);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Point {
        std::chrono::nanoseconds running;
        std::optional<std::chrono::nanoseconds> queued;
    };
    struct Sample {
        Clock::time_point at;
        std::vector<Point> threads;
    };
    // One thread's share of a stretch of time.
    struct Spent {
        std::chrono::nanoseconds wall, running, queued;
        bool known;  // whether the kernel told how long the thread waited for a core

        static Spent between(const Point& p, const Point& q, Clock::duration wall) {
            const bool known = p.queued && q.queued;
            return {wall, q.running - p.running, known ? *q.queued - *p.queued : std::chrono::nanoseconds{}, known};
        }
        std::chrono::nanoseconds asleep() const {
            const auto rest = wall - running - queued;
            return rest > rest.zero() ? rest : rest.zero();
        }
        std::string text() const {
            if (!known)
                return s(running) + " on a core in " + s(wall) + " (the kernel keeps no scheduler statistics)";
            return s(running) + " on a core, " + s(queued) + " waiting for one, " + s(asleep()) + " asleep in " +
                   s(wall);
        }
    };
    struct Judged {
        bool keptAway = false;
        std::string account;
    };

    static std::string s(Clock::duration d) {
        char out[32];
        std::snprintf(out, sizeof out, "%.1f s", std::chrono::duration<double>(d).count());
        return out;
    }
    Point point(size_t i) const { return {threads_[i]->processorTime(), threads_[i]->waitedForCore()}; }
    Sample sample() const {
        Sample s{Clock::now(), {}};
        for (size_t i = 0; i < threads_.size(); ++i) s.threads.push_back(point(i));
        return s;
    }

    // Judges every thread as the ceiling found it.
    void judgeAll() const {
        const Sample end = sample();
        const auto race = [&](size_t i) {
            return Spent::between(begin_.threads[i], end.threads[i], end.at - begin_.at);
        };
        judged_.assign(threads_.size(), Judged{});
        const Spent blocks = race(0);
        judged_[0] = {!blocks.known || blocks.queued >= blocks.running, "(" + blocks.text() + ")"};
        // Racing threads stuck in a round, with the last round each finished before, if any.
        std::vector<std::pair<size_t, std::optional<Clock::time_point>>> stuck;
        for (size_t i = 1; i < threads_.size(); ++i) {
            const Spent spent = race(i);
            const auto last = racers_.lastRound(i - 1);
            if (spent.running >= spin_) {
                judged_[i] = {false, "(" + spent.text() + ": spun)"};
            } else if (last && *last > end.at - kWaitingSleep) {
                judged_[i] = {true, "(" + spent.text() + ", finishing rounds to the end)"};
            } else {
                judged_[i] = {false, "(" + spent.text()};
                stuck.emplace_back(i, last);
            }
        }
        if (stuck.empty()) return;
        // Watched together for kWaitingSleep: what each did most of that time tells.
        std::vector<Point> from;
        std::vector<int> asleep(stuck.size(), 0);
        int looks = 0;
        for (const auto& [i, last] : stuck) from.push_back(point(i));
        const auto start = Clock::now();
        for (; Clock::now() - start < kWaitingSleep; ++looks) {
            for (size_t k = 0; k < stuck.size(); ++k) asleep[k] += threads_[stuck[k].first]->asleep() ? 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto now = Clock::now();
        for (size_t k = 0; k < stuck.size(); ++k) {
            const auto& [i, last] = stuck[k];
            const Spent then = Spent::between(from[k], point(i), now - start);
            std::string& account = judged_[i].account;
            account += "; no round for " + s(now - (last ? *last : begin_.at)) + ", then " + then.text();
            const bool slept =
                then.known ? then.asleep() > then.queued && then.asleep() > then.running : 2 * asleep[k] > looks;
            if (slept) {
                account += ": slept)";
            } else if (!then.known || then.queued >= then.running) {
                judged_[i].keptAway = true;
                account += ")";
            } else {
                account += ": spun)";
            }
        }
    }

    const RacingThreads& racers_;
    const std::chrono::nanoseconds spin_;
    const WatchedThread self_;
    std::vector<const WatchedThread*> threads_;  // the calling thread first, then the racers
    Sample begin_;
    mutable std::vector<Judged> judged_;  // once the race met its ceiling: the calling thread first, then the racers
};

}  // namespace tolv::testing
