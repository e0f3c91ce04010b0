#include "entry/rate_trials.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "scoring/alignment_search.h"
#include "scoring/frame_chips.h"
#include "scoring/pass_reader.h"

namespace kestrum {
namespace {

struct Trial {
    enum class Stage { Waiting, Resampling, Searching, Concluded };

    uint32_t rate = 0;
    Stage stage = Stage::Waiting;
    std::vector<float> excerpt;  // mono, at `rate`
    TrialShape shape;
    std::unique_ptr<AlignmentSearch> search;
    uint64_t nextClaim = 0;                   // the next alignment no worker has taken yet
    unsigned reading = 0;                     // passes being read from the excerpt right now
    std::map<uint64_t, AlignmentPass> ahead;  // passes read ahead of the search, by alignment
    float score = 0.0f;
};

// Alignments read by one task: neighbouring alignments share most of their samples, and long frames are read by
// sliding from one to the next (see FrameChipReader).
uint64_t alignmentsPerTask(uint64_t frameSize) {
    return frameSize >= FrameChipReader::kSlidingFrameSize ? FrameChipReader::kMostFrames : 8;
}

struct Task {
    enum class Kind { None, Resample, Passes };
    Kind kind = Kind::None;
    size_t trial = 0;
    uint64_t offset = 0;
    uint64_t count = 0;
};

class Trials {
public:
    Trials(const std::vector<float>& samples, size_t channels, uint32_t sourceRate, const ExcerptBounds& bounds,
           const std::vector<uint32_t>& rates, const std::vector<float>& reference)
        : samples_(samples), channels_(channels), sourceRate_(sourceRate), bounds_(bounds), reference_(reference) {
        trials_.resize(rates.size());
        for (size_t i = 0; i < rates.size(); ++i) trials_[i].rate = rates[i];
    }

    void work() {
        try {
            PassReader reader(reference_);
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                Task task;
                changed_.wait(lock, [&] { return stop_.load() || (task = take()).kind != Task::Kind::None; });
                if (stop_.load()) return;
                lock.unlock();
                if (task.kind == Task::Kind::Resample) {
                    resample(task.trial);
                    lock.lock();
                } else {
                    std::vector<AlignmentPass> passes(static_cast<size_t>(task.count));
                    const Trial& t = trials_[task.trial];  // excerpt and shape are fixed while passes run
                    const bool complete = reader.read(t.excerpt.data(), t.shape, task.offset, passes, &stop_);
                    lock.lock();
                    passesRead(task.trial, task.offset, complete ? &passes : nullptr);
                }
                changed_.notify_all();
            }
        } catch (...) {
            fail(std::current_exception());
        }
    }

    // Waits for the trials in order; returns once the result is known (or a worker failed).
    TrialsResult verdict(const std::function<void(uint32_t)>& onTrial) {
        TrialsResult result;
        std::unique_lock<std::mutex> lock(mutex_);
        for (size_t j = 0; j < trials_.size(); ++j) {
            lock.unlock();
            onTrial(trials_[j].rate);
            lock.lock();
            changed_.wait(lock, [&] { return error_ || trials_[j].stage == Trial::Stage::Concluded; });
            if (error_) break;
            result.tried = j + 1;
            result.score = trials_[j].score;
            if (result.score >= kDetectionThreshold) break;
        }
        return result;
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
    }

    void fail(std::exception_ptr e) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = e;
            stop_ = true;
        }
        changed_.notify_all();
    }

    std::exception_ptr error() {
        std::lock_guard<std::mutex> lock(mutex_);
        return error_;
    }

private:
    // Under the lock: the first task in trial order, or none. Rates after one that already passed are not needed.
    Task take() {
        for (size_t i = 0; i < trials_.size(); ++i) {
            Trial& t = trials_[i];
            if (t.stage == Trial::Stage::Concluded) {
                if (t.score >= kDetectionThreshold) break;
                continue;
            }
            if (t.stage == Trial::Stage::Waiting) {
                t.stage = Trial::Stage::Resampling;
                return {Task::Kind::Resample, i, 0};
            }
            if (t.stage == Trial::Stage::Searching && t.nextClaim < t.shape.frameSize) {
                ++t.reading;
                const uint64_t count = std::min(alignmentsPerTask(t.shape.frameSize), t.shape.frameSize - t.nextClaim);
                t.nextClaim += count;
                return {Task::Kind::Passes, i, t.nextClaim - count, count};
            }
        }
        return {};
    }

    // Outside the lock: the trial's excerpt and shape belong to this task until it is Searching.
    void resample(size_t index) {
        Trial& t = trials_[index];
        std::vector<float> excerpt;
        resampleExcerpt(samples_, channels_, sourceRate_, bounds_, t.rate, excerpt, &stop_);
        const auto shape = trialShape(excerpt.size(), 1, t.rate, reference_.size());
        std::lock_guard<std::mutex> lock(mutex_);
        if (!shape) {
            conclude(t, 0.0f);
            return;
        }
        t.excerpt = std::move(excerpt);
        t.shape = *shape;
        t.search = std::make_unique<AlignmentSearch>(shape->frameSize);
        t.stage = Trial::Stage::Searching;
    }

    // Under the lock: hands the search every pass it can take in order (passes cut short by a stop are dropped).
    void passesRead(size_t index, uint64_t offset, std::vector<AlignmentPass>* passes) {
        Trial& t = trials_[index];
        --t.reading;
        if (t.stage != Trial::Stage::Searching) {
            release(t);
            return;
        }
        if (passes == nullptr) return;
        for (AlignmentPass& pass : *passes) t.ahead.emplace(offset++, std::move(pass));
        AlignmentSearch& search = *t.search;
        float score = 0.0f;
        do {
            while (!search.done()) {
                if (search.feedRecomputedPass()) continue;
                // Passes past the alignment where a climb stopped stay here until the search is concluded: a
                // resumed search takes them up.
                const auto it = t.ahead.find(search.nextOffset());
                if (it == t.ahead.end()) return;
                AlignmentPass next = std::move(it->second);
                t.ahead.erase(it);
                search.feed(std::move(next));
            }
        } while (!concludeSearch(search, reference_, score));
        conclude(t, score);
    }

    void conclude(Trial& t, float score) {
        t.score = score;
        t.stage = Trial::Stage::Concluded;
        t.search.reset();
        t.ahead.clear();
        release(t);
    }

    // The excerpt goes once no pass reads it any more.
    static void release(Trial& t) {
        if (t.reading == 0) t.excerpt = std::vector<float>();
    }

    const std::vector<float>& samples_;
    const size_t channels_;
    const uint32_t sourceRate_;
    const ExcerptBounds bounds_;
    const std::vector<float>& reference_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Trial> trials_;
    std::atomic<bool> stop_{false};
    std::exception_ptr error_;
};

// Joins every worker it holds, whatever way the call is left.
class Workers {
public:
    explicit Workers(Trials& trials) : trials_(trials) {}
    ~Workers() {
        trials_.stop();
        for (std::thread& t : threads_) t.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    void start(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this] { trials_.work(); });
            } catch (const std::system_error&) {
                if (threads_.empty()) throw;  // not even one: the decode cannot run
                break;                        // fewer workers than asked for still decode
            }
        }
    }

private:
    Trials& trials_;
    std::vector<std::thread> threads_;
};

}  // namespace

TrialsResult runRateTrials(const std::vector<float>& samples, size_t channels, uint32_t sourceRate,
                           const ExcerptBounds& bounds, const std::vector<uint32_t>& rates,
                           const std::vector<float>& reference, unsigned threads,
                           const std::function<void(uint32_t)>& onTrial) {
    Trials trials(samples, channels, sourceRate, bounds, rates, reference);
    TrialsResult result;
    {
        Workers workers(trials);
        workers.start(threads == 0 ? 1 : threads);
        result = trials.verdict(onTrial);
    }
    if (const std::exception_ptr e = trials.error()) std::rethrow_exception(e);
    return result;
}

}  // namespace kestrum
