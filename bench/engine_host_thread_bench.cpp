// What a real-time host pays for changing the scene while the stream plays, and what page faults its audio thread
// meets, on the busy scene of engine_bench_scene.h (48 kHz, 64 sounding sources, every feature on):
//
//  - BM_CreateDestroyOnHostThread: createSource and destroySource between blocks, each timed and its heap calls
//    counted (a source is created, sounds two blocks, is destroyed, and two blocks run before the next one);
//  - BM_CreateDestroyBesideLiveSources: the same calls beside a pool of 0, 1,024 or 4,096 other sources;
//  - BM_FreeRetiredSources: the host call that frees 1,024 sources destroyed together after they sounded;
//  - BM_AudioWaitsForHostLock: the callback's wait for a lock that a host thread holds around each create and
//    destroy call, with a plain std::mutex or a priority-inheritance mutex; the callback runs at SCHED_FIFO on a
//    core of its own, the host thread shares its core with CPU-bound competitors (0 or 3), which preempt it now and
//    then inside a call;
//  - BM_CreateDestroyInCallback: the same calls made by the callback itself before its block, and what they add to
//    it;
//  - BM_BlockBesideSetAsideSources: the block time with a pool of sources made up front and not ticked: sources
//    that sounded and were set aside, or sources that never ticked (a fresh pool), their ids above the sounding
//    sources' or around them;
//  - BM_FirstSoundingBlock: a burst of pooled sources first ticked in one block, against their later blocks;
//  - BM_PooledSourceMemory: the heap a pooled source holds, at each frame length;
//  - BM_FirstBlockOfAProcess: the minor page faults of a fresh process's first block on its audio thread, with
//    nothing done first, a warm-up block, mlockall before or after createEngine, the audio thread's stack
//    written first (each measurement a process of its own: this program, started again in a child mode);
//  - BM_BlockAfterPageOut: the faults of a steady block after the process's pages were handed back to the system
//    (madvise MADV_PAGEOUT over every mapping, what reclaim under memory pressure does), with and without mlockall.
//    Pages that another process maps too are not paged out: run it on its own (--benchmark_filter) so that this
//    program's parent process has not mapped the engine's code.
//
// Every real-time loop is bounded in time and count, and the SCHED_FIFO thread sleeps until each callback.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "allocation_counter.h"
#include "engine_bench_scene.h"
#include "fresh_process.h"
#include "page_faults.h"

namespace {

using tavonuma::bench::Scene;

constexpr int kSounding = 64;
// Where the real-time runs place their threads: the callback alone on one core, the host thread and its
// competitors on another.
constexpr int kAudioCpu = 1;
constexpr int kHostCpu = 2;

double nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

double cpuUs() { return 1e6 * tavonuma::bench::threadCpuSeconds(); }

// Median, 99th percentile and maximum of `values` as counters named prefix_p50_us, prefix_p99_us, prefix_max_us.
void reportTail(benchmark::State& state, const std::string& prefix, std::vector<double> values) {
    if (values.empty()) return;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    state.counters[prefix + "_p50_us"] = values[n / 2];
    state.counters[prefix + "_p99_us"] = values[std::min(n - 1, (n * 99 + 99) / 100 - 1)];
    state.counters[prefix + "_max_us"] = values.back();
}

bool pinTo(int cpu) {
    const int cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus > cpu ? cpu : 0, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

bool runAtFifo(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

// A new source for the scene: placed, audible; returns its id.
int addSource(tavonuma::TavonumaEngine& engine, int i) {
    const int id = engine.createSource(1);
    if (tavonuma::TavonumaProperty* s = engine.getSource(id)) {
        s->setPosition(static_cast<float>(i % 9) - 4.0f, 1.6f, 3.0f);
        s->setParam(tavonuma::bench::GAIN_DB, -12.0f);
    }
    return id;
}

// One block of the scene with `extra` sources sounding beside its own.
void blockWith(Scene& scene, const std::vector<int>& extra) {
    for (const int id : extra) {
        scene.engine().fillInputData(id, scene.signal(0).data(), scene.engine().getFrameLen(), 1);
        scene.engine().updateSourceCount(id);
    }
    scene.block();
}

// ---------------------------------------------------------------------------------------------------------------
// createSource and destroySource on the host thread, between blocks.

void BM_CreateDestroyOnHostThread(benchmark::State& state) {
    const auto frame = static_cast<uint32_t>(state.range(0));
    Scene scene(frame, kSounding);
    if (!scene.valid()) return state.SkipWithError("no engine");
    for (int k = 0; k < 4; ++k) scene.block();
    // Wall time, and the thread's CPU time: on a loaded machine the wall time's tail is the host thread preempted.
    std::vector<double> creates, destroys, createsCpu, destroysCpu;
    tolv::testing::HeapCalls createCalls, destroyCalls;
    std::vector<int> extra;
    extra.reserve(1);
    int n = 0;
    for (auto _ : state) {
        int id = -1;
        double c0 = cpuUs();
        double t0 = nowUs();
        createCalls += tolv::testing::heapCallsDuring([&] { id = scene.engine().createSource(1); });
        double t1 = nowUs();
        creates.push_back(t1 - t0);
        createsCpu.push_back(cpuUs() - c0);
        tavonuma::TavonumaProperty* s = scene.engine().getSource(id);
        s->setPosition(static_cast<float>(n++ % 9) - 4.0f, 1.6f, 3.0f);
        s->setParam(tavonuma::bench::GAIN_DB, -12.0f);
        extra.assign(1, id);
        blockWith(scene, extra);
        blockWith(scene, extra);
        c0 = cpuUs();
        t0 = nowUs();
        destroyCalls += tolv::testing::heapCallsDuring([&] { scene.engine().destroySource(id); });
        t1 = nowUs();
        destroys.push_back(t1 - t0);
        destroysCpu.push_back(cpuUs() - c0);
        scene.block();
        scene.block();
        state.SetIterationTime(1e-6 * (creates.back() + destroys.back()));
    }
    reportTail(state, "create", creates);
    reportTail(state, "destroy", destroys);
    reportTail(state, "create_cpu", createsCpu);
    reportTail(state, "destroy_cpu", destroysCpu);
    const auto calls = static_cast<double>(state.iterations());
    state.counters["create_allocs"] = static_cast<double>(createCalls.allocations) / calls;
    state.counters["create_frees"] = static_cast<double>(createCalls.frees) / calls;
    state.counters["destroy_allocs"] = static_cast<double>(destroyCalls.allocations) / calls;
    state.counters["destroy_frees"] = static_cast<double>(destroyCalls.frees) / calls;
}
BENCHMARK(BM_CreateDestroyOnHostThread)->Arg(256)->Iterations(3000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateDestroyOnHostThread)->Arg(1024)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateDestroyOnHostThread)->Arg(4096)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same calls beside `live` other sources (a pool made ahead, set aside), to show whether their cost grows with
// the sources there are: each iteration creates a source (which also frees the one destroyed in the iteration
// before), sounds it two blocks, destroys it and runs two blocks. CPU time of each call.
void BM_CreateDestroyBesideLiveSources(benchmark::State& state) {
    const auto live = static_cast<int>(state.range(0));
    Scene scene(256, kSounding);
    if (!scene.valid()) return state.SkipWithError("no engine");
    for (int i = 0; i < live; ++i) addSource(scene.engine(), i);
    for (int k = 0; k < 4; ++k) scene.block();
    std::vector<double> creates, destroys;
    std::vector<int> extra(1);
    int n = 0;
    for (auto _ : state) {
        double c0 = cpuUs();
        extra[0] = scene.engine().createSource(1);
        creates.push_back(cpuUs() - c0);
        tavonuma::TavonumaProperty* s = scene.engine().getSource(extra[0]);
        s->setPosition(static_cast<float>(n++ % 9) - 4.0f, 1.6f, 3.0f);
        blockWith(scene, extra);
        blockWith(scene, extra);
        c0 = cpuUs();
        scene.engine().destroySource(extra[0]);
        destroys.push_back(cpuUs() - c0);
        scene.block();
        scene.block();
        state.SetIterationTime(1e-6 * (creates.back() + destroys.back()));
    }
    reportTail(state, "create_cpu", creates);
    reportTail(state, "destroy_cpu", destroys);
}
BENCHMARK(BM_CreateDestroyBesideLiveSources)
    ->ArgName("live")
    ->Arg(0)
    ->Arg(1024)
    ->Arg(4096)
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// `retired` sources that sounded, destroyed together (each runs its last blocks and settles), then freed by the
// host's next call, here a createSource, beside the 64 sounding sources: the time of that one call.
void BM_FreeRetiredSources(benchmark::State& state) {
    const auto retired = static_cast<int>(state.range(0));
    Scene scene(256, kSounding);
    if (!scene.valid()) return state.SkipWithError("no engine");
    for (int k = 0; k < 4; ++k) scene.block();
    std::vector<int> batch;
    std::vector<double> frees;
    for (auto _ : state) {
        state.PauseTiming();
        batch.clear();
        for (int i = 0; i < retired; ++i) batch.push_back(addSource(scene.engine(), i));
        blockWith(scene, batch);
        blockWith(scene, batch);
        for (const int id : batch) scene.engine().destroySource(id);
        scene.block();
        scene.block();
        state.ResumeTiming();
        const double c0 = cpuUs();
        const int id = scene.engine().createSource(1);
        frees.push_back(cpuUs() - c0);
        state.PauseTiming();
        scene.engine().destroySource(id);
        state.ResumeTiming();
    }
    reportTail(state, "free_cpu", frees);
}
BENCHMARK(BM_FreeRetiredSources)->Arg(1024)->Iterations(10)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------------------------
// A callback paced at the block period on a SCHED_FIFO thread, beside a host thread that creates and destroys
// sources under a lock (or, in-callback mode, the callback making those calls itself).

class PlainLock {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }

private:
    std::mutex m_;
};

// A mutex whose owner runs at the priority of the highest thread waiting for it.
class InheritingLock {
public:
    InheritingLock() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    ~InheritingLock() { pthread_mutex_destroy(&m_); }
    InheritingLock(const InheritingLock&) = delete;
    InheritingLock& operator=(const InheritingLock&) = delete;
    void lock() { pthread_mutex_lock(&m_); }
    void unlock() { pthread_mutex_unlock(&m_); }

private:
    pthread_mutex_t m_;
};

struct StreamResult {
    bool fifo = false;
    std::vector<double> waits;                        // the callback's wait for the lock
    std::vector<double> plain, creating, destroying;  // callback times without a call, with a create, a destroy
    std::vector<double> plainCpu, creatingCpu, destroyingCpu;  // the same in the thread's CPU time
    long late = 0;                                             // callbacks that ended after their period
    long hostCalls = 0;
    long hostSlowCalls = 0;  // host calls that took longer than one period (the host thread preempted inside)
    double hostMaxCallUs = 0;
    double hostMaxCallCpuUs = 0;  // the same call's CPU time: what is left is the host thread not running
};

// Runs the stream for `seconds` (at most that many periods of callbacks). With a lock: a host thread creates 16
// sources one call at a time, each under the lock, then destroys them, over and over, working `hostGapUs` outside
// the lock after each call (0: the calls back to back), on kHostCpu beside `competitors` spinning threads; the
// callback takes the lock before its block. Without (Lock = void): the callback creates a
// source every 8th callback and destroys it 4 callbacks later.
template <class Lock>
StreamResult runStream(Scene& scene, double seconds, int competitors, double hostGapUs) {
    constexpr bool kHost = !std::is_void_v<Lock>;
    using LockType = std::conditional_t<kHost, Lock, PlainLock>;
    LockType lock;
    StreamResult result;
    const uint32_t frame = scene.engine().getFrameLen();
    const double periodUs = 1e6 * frame / tavonuma::bench::kRate;
    const long maxBlocks = static_cast<long>(seconds * 1e6 / periodUs) + 1;
    std::vector<int> live;  // the host's sources, which the callback ticks (guarded by the lock)
    live.reserve(64);
    std::atomic<bool> stop{false};
    const double start = nowUs();
    const double deadline = start + 1e6 * (seconds + 30.0);  // no thread outlives this, whatever happens

    std::vector<std::thread> spinners;
    for (int c = 0; c < competitors; ++c) {
        spinners.emplace_back([&] {
            pinTo(kHostCpu);
            volatile unsigned long work = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (int k = 0; k < 100000; ++k) work = work + 1;
                if (nowUs() > deadline) break;
            }
        });
    }
    std::thread host;
    if constexpr (kHost) {
        host = std::thread([&] {
            pinTo(kHostCpu);
            std::vector<int> mine;
            mine.reserve(16);
            int n = 0;
            auto call = [&](auto&& work) {
                const double c0 = cpuUs();
                const double t0 = nowUs();
                lock.lock();
                work();
                lock.unlock();
                const double took = nowUs() - t0;
                ++result.hostCalls;
                result.hostMaxCallUs = std::max(result.hostMaxCallUs, took);
                result.hostMaxCallCpuUs = std::max(result.hostMaxCallCpuUs, cpuUs() - c0);
                if (took > periodUs) ++result.hostSlowCalls;
                // The host's own work between calls (loading the next sound, say).
                for (const double until = nowUs() + hostGapUs; nowUs() < until;) {
                }
            };
            while (!stop.load() && nowUs() < deadline && result.hostCalls < 2000000) {
                for (int k = 0; k < 16; ++k) {
                    call([&] {
                        const int id = addSource(scene.engine(), n++);
                        mine.push_back(id);
                        live.push_back(id);
                    });
                }
                for (const int id : mine) {
                    call([&] {
                        scene.engine().destroySource(id);
                        live.erase(std::find(live.begin(), live.end(), id));
                    });
                }
                mine.clear();
            }
            // What is left goes under the lock too, before the stream stops.
        });
    }

    std::thread audio([&] {
        pinTo(kAudioCpu);
        result.fifo = runAtFifo(80);
        tolv::testing::touchStack();
        std::vector<int> own;  // in-callback mode: the source the callback made
        own.reserve(1);
        result.waits.reserve(static_cast<size_t>(maxBlocks));
        result.plain.reserve(static_cast<size_t>(maxBlocks));
        result.plainCpu.reserve(static_cast<size_t>(maxBlocks));
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (long k = 0; k < maxBlocks && nowUs() < start + 1e6 * seconds; ++k) {
            next.tv_nsec += static_cast<long>(periodUs * 1000.0);
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            const double c0 = cpuUs();
            const double t0 = nowUs();
            lock.lock();
            const double t1 = nowUs();
            int made = 0;
            if constexpr (!kHost) {
                if (k % 8 == 0) {
                    own.assign(1, addSource(scene.engine(), static_cast<int>(k)));
                    made = 1;
                } else if (k % 8 == 4 && !own.empty()) {
                    scene.engine().destroySource(own[0]);
                    own.clear();
                    made = 2;
                }
            }
            for (const int id : live) {
                scene.engine().fillInputData(id, scene.signal(0).data(), frame, 1);
                scene.engine().updateSourceCount(id);
            }
            blockWith(scene, own);
            lock.unlock();
            const double t2 = nowUs();
            if (kHost) result.waits.push_back(t1 - t0);
            (made == 1 ? result.creating : made == 2 ? result.destroying : result.plain).push_back(t2 - t0);
            (made == 1   ? result.creatingCpu
             : made == 2 ? result.destroyingCpu
                         : result.plainCpu)
                .push_back(cpuUs() - c0);
            if (t2 - t0 > periodUs) ++result.late;
            // Behind by a period or more: start again from now rather than run callbacks back to back.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (static_cast<double>(now.tv_sec - next.tv_sec) * 1e6 +
                    1e-3 * static_cast<double>(now.tv_nsec - next.tv_nsec) >
                periodUs) {
                next = now;
            }
        }
        if (!own.empty()) scene.engine().destroySource(own[0]);
    });
    audio.join();
    stop = true;
    if (host.joinable()) host.join();
    for (auto& t : spinners) t.join();
    for (const int id : live) scene.engine().destroySource(id);
    return result;
}

void reportStream(benchmark::State& state, const StreamResult& r) {
    state.counters["fifo"] = r.fifo ? 1 : 0;
    state.counters["late"] = static_cast<double>(r.late);
    state.counters["callbacks"] = static_cast<double>(r.plain.size() + r.creating.size() + r.destroying.size());
    if (!r.waits.empty()) {
        reportTail(state, "wait", r.waits);
        state.counters["host_calls"] = static_cast<double>(r.hostCalls);
        state.counters["host_slow_calls"] = static_cast<double>(r.hostSlowCalls);
        state.counters["host_max_call_us"] = r.hostMaxCallUs;
        state.counters["host_max_call_cpu_us"] = r.hostMaxCallCpuUs;
    }
    reportTail(state, "cb", r.plain);
    reportTail(state, "cb_create", r.creating);
    reportTail(state, "cb_destroy", r.destroying);
    reportTail(state, "cb_cpu", r.plainCpu);
    reportTail(state, "cb_create_cpu", r.creatingCpu);
    reportTail(state, "cb_destroy_cpu", r.destroyingCpu);
}

// Args: frame length, competitors on the host thread's core, the host's work between calls (µs).
template <class Lock>
void BM_AudioWaitsForHostLock(benchmark::State& state) {
    const auto frame = static_cast<uint32_t>(state.range(0));
    const auto competitors = static_cast<int>(state.range(1));
    const auto gap = static_cast<double>(state.range(2));
    Scene scene(frame, kSounding);
    if (!scene.valid()) return state.SkipWithError("no engine");
    for (int k = 0; k < 4; ++k) scene.block();
    StreamResult r;
    for (auto _ : state) r = runStream<Lock>(scene, frame >= 4096 ? 12.0 : 6.0, competitors, gap);
    reportStream(state, r);
}
BENCHMARK_TEMPLATE(BM_AudioWaitsForHostLock, PlainLock)
    ->ArgsProduct({{256, 1024, 4096}, {0, 3}, {0, 100}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_TEMPLATE(BM_AudioWaitsForHostLock, InheritingLock)
    ->ArgsProduct({{256, 1024, 4096}, {0, 3}, {0, 100}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_CreateDestroyInCallback(benchmark::State& state) {
    const auto frame = static_cast<uint32_t>(state.range(0));
    Scene scene(frame, kSounding);
    if (!scene.valid()) return state.SkipWithError("no engine");
    for (int k = 0; k < 4; ++k) scene.block();
    StreamResult r;
    for (auto _ : state) r = runStream<void>(scene, frame >= 4096 ? 24.0 : 8.0, 0, 0.0);
    reportStream(state, r);
}
BENCHMARK(BM_CreateDestroyInCallback)->Arg(256)->Arg(1024)->Arg(4096)->Iterations(1)->Unit(benchmark::kSecond);

// ---------------------------------------------------------------------------------------------------------------
// A pool made up front, beside the 64 sounding sources: `setAside` sources that are not ticked, either after
// sounding for a few blocks (`sounded` 1) or never (0: a fresh pool, as a host makes it before its stream
// starts). Time per block. The pool's ids lie above the sounding sources' (`among` 0: the pool made after them)
// or around them (1: the sounding sources drawn from inside the pool, an equal share of the pool made before each,
// so that with 4,096 pooled every 65th id sounds).

void BM_BlockBesideSetAsideSources(benchmark::State& state) {
    const auto frame = static_cast<uint32_t>(state.range(0));
    const auto setAside = static_cast<int>(state.range(1));
    const bool sounded = state.range(2) != 0;
    const bool among = state.range(3) != 0;
    std::vector<int> pool;
    const auto makeShare = [&](tavonuma::TavonumaEngine& engine) {
        for (int k = 0; k < setAside / kSounding; ++k)
            pool.push_back(addSource(engine, static_cast<int>(pool.size())));
    };
    Scene scene(frame, kSounding, true, among ? std::function<void(tavonuma::TavonumaEngine&)>(makeShare) : nullptr);
    if (!scene.valid()) return state.SkipWithError("no engine");
    while (static_cast<int>(pool.size()) < setAside)
        pool.push_back(addSource(scene.engine(), static_cast<int>(pool.size())));
    for (int k = 0; k < 3; ++k) {
        if (sounded) {
            blockWith(scene, pool);
        } else {
            scene.block();
        }
    }
    for (int k = 0; k < 4; ++k) scene.block();
    // Wall time, and the thread's CPU time: on a busy machine the wall time also counts the thread waiting for its
    // core.
    std::vector<double> blocks, blocksCpu;
    for (auto _ : state) {
        const double c0 = cpuUs();
        const double t0 = nowUs();
        scene.block();
        const double t1 = nowUs();
        blocksCpu.push_back(cpuUs() - c0);
        blocks.push_back(t1 - t0);
        state.SetIterationTime(1e-6 * (t1 - t0));
    }
    reportTail(state, "block", blocks);
    reportTail(state, "block_cpu", blocksCpu);
}

// The arguments for every pool size in both layouts (the layout of no pool once).
void setAsideArgs(benchmark::internal::Benchmark* b, int64_t frame, std::initializer_list<int64_t> pools) {
    b->ArgNames({"frame", "pool", "sounded", "among"});
    for (const int64_t pool : pools) {
        for (const int64_t sounded : {1, 0}) {
            for (const int64_t among : {0, 1}) {
                if (pool == 0 && among == 1) continue;
                b->Args({frame, pool, sounded, among});
            }
        }
    }
}
BENCHMARK(BM_BlockBesideSetAsideSources)
    ->Apply([](benchmark::internal::Benchmark* b) {
        setAsideArgs(b, 256, {0, 1024, 4096});
    })
    ->Iterations(4000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockBesideSetAsideSources)
    ->Apply([](benchmark::internal::Benchmark* b) {
        setAsideArgs(b, 1024, {0, 1024, 4096});
    })
    ->Iterations(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockBesideSetAsideSources)
    ->Apply([](benchmark::internal::Benchmark* b) {
        setAsideArgs(b, 4096, {0, 256, 1024});
    })
    ->Iterations(250)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------------------------
// A burst: `burst` pooled sources first ticked in one block beside the 64 sounding sources, as a game starts an
// explosion's debris at once, with their spatializer only (`features` 0) or every feature on (1). The pool is made
// fresh for every round, either never ticked (`sounded` 0) or set aside after sounding a few blocks (1). Each round
// times, in CPU time, the block without the burst (the base), the burst's first sounding block and its later
// blocks (the steady cost: the median of its third to sixth). The counters give, as medians over the rounds, what
// the burst adds per source to its first block and to a steady one, their ratio, and how many such sources could
// first sound together in one block's time (its duration less the base) on this machine.

void BM_FirstSoundingBlock(benchmark::State& state) {
    const auto frame = static_cast<uint32_t>(state.range(0));
    const auto burst = static_cast<int>(state.range(1));
    const bool sounded = state.range(2) != 0;
    const bool everyFeature = state.range(3) != 0;
    Scene scene(frame, kSounding);
    if (!scene.valid()) return state.SkipWithError("no engine");
    for (int k = 0; k < 4; ++k) scene.block();
    std::vector<int> pool;
    std::vector<double> base, first, steady;
    const auto timedBlock = [&](const std::vector<int>& extra) {
        const double c0 = cpuUs();
        blockWith(scene, extra);
        return cpuUs() - c0;
    };
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const std::vector<int> none;
    for (auto _ : state) {
        for (const int id : pool) scene.engine().destroySource(id);
        pool.clear();
        for (int i = 0; i < burst; ++i) {
            pool.push_back(addSource(scene.engine(), i));
            if (!everyFeature) continue;
            tavonuma::TavonumaProperty* s = scene.engine().getSource(pool.back());
            using tavonuma::bench::SourceFeature;
            for (int f : {SourceFeature::REVERB, SourceFeature::OCCLUSION, SourceFeature::DECAY,
                          SourceFeature::DIRECTIVITY, SourceFeature::NEARFIELD})
                s->enableFeature(f);
            s->setParam(tavonuma::bench::SHAPE, 0.5f);
        }
        if (sounded) {
            for (int k = 0; k < 3; ++k) blockWith(scene, pool);
        }
        // Set aside (or, fresh, never ticked) for a few blocks; the last of them is the base.
        for (int k = 0; k < 3; ++k) scene.block();
        base.push_back(timedBlock(none));
        first.push_back(timedBlock(pool));
        std::vector<double> later;
        for (int k = 0; k < 5; ++k) later.push_back(timedBlock(pool));
        later.erase(later.begin());
        steady.push_back(median(later));
        state.SetIterationTime(1e-6 * first.back());
    }
    for (const int id : pool) scene.engine().destroySource(id);
    const double b = median(base), f = median(first), s = median(steady);
    const double blockUs = 1e6 * frame / tavonuma::bench::kRate;
    state.counters["base_us"] = b;
    state.counters["first_us"] = f;
    state.counters["steady_us"] = s;
    state.counters["first_per_source_us"] = (f - b) / burst;
    state.counters["steady_per_source_us"] = (s - b) / burst;
    state.counters["first_over_steady"] = s > b ? (f - b) / (s - b) : 0.0;
    state.counters["first_fit_in_block"] = f > b ? (blockUs - b) / ((f - b) / burst) : 0.0;
}
BENCHMARK(BM_FirstSoundingBlock)
    ->ArgNames({"frame", "burst", "sounded", "features"})
    ->ArgsProduct({{256, 1024}, {64, 512}, {0, 1}, {0, 1}})
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstSoundingBlock)
    ->ArgNames({"frame", "burst", "sounded", "features"})
    ->ArgsProduct({{4096, 16384}, {512}, {0}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------------------------
// What a pooled source holds: the heap bytes that createSource adds per source (glibc's count of the blocks in use,
// small and mapped), over 64 sources made beside the scene's 64 sounding ones, at each frame length. A source's
// whole path is made, and written, when it is created, whatever features it later uses.

size_t heapBytesInUse() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_PooledSourceMemory(benchmark::State& state) {
    const auto frame = static_cast<uint32_t>(state.range(0));
    constexpr int kPool = 64;
    Scene scene(frame, kSounding);
    if (!scene.valid()) return state.SkipWithError("no engine");
    for (int k = 0; k < 4; ++k) scene.block();
    double perSource = 0.0;
    for (auto _ : state) {
        std::vector<int> pool;
        pool.reserve(kPool);
        // A create call first frees what earlier ones retired: one made and destroyed before the count.
        scene.engine().destroySource(addSource(scene.engine(), 0));
        const size_t before = heapBytesInUse();
        for (int i = 0; i < kPool; ++i) pool.push_back(addSource(scene.engine(), i));
        perSource = static_cast<double>(heapBytesInUse() - before) / kPool;
        for (const int id : pool) scene.engine().destroySource(id);
    }
    state.counters["source_kib"] = perSource / 1024.0;
}
BENCHMARK(BM_PooledSourceMemory)
    ->ArgName("frame")
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(4096)
    ->Arg(8192)
    ->Arg(16384)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------------------------
// Child processes: this program started again with --first-block-child or --page-out-child.

enum Prepare : int {
    kNothing = 0,
    kWarmUpSameEngine = 1,       // one block on the engine before the stream starts (host thread)
    kWarmUpThrowawayEngine = 2,  // the scene built and rendered once on an engine destroyed before the real one
    kLockBeforeCreate = 4,       // mlockall(MCL_CURRENT | MCL_FUTURE) before createEngine
    kLockAfterCreate = 8,        // the same once the scene is built, before the first block
    kStackWritten = 16,          // the audio thread writes 256 KiB of its stack before its first block
};

struct Faults {
    long minor = -1;
    long major = -1;
};

Faults threadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_minflt, usage.ru_majflt};
}

void writeLine(int fd, const std::string& line) {
    const ssize_t written = write(fd, line.data(), line.size());
    (void)written;
}

int firstBlockChild(int prepare, uint32_t frame, int fd) {
    if ((prepare & kLockBeforeCreate) && mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        writeLine(fd, "error mlockall");
        return 1;
    }
    if (prepare & kWarmUpThrowawayEngine) {
        Scene warmUp(frame, kSounding);
        warmUp.block();
    }
    Scene scene(frame, kSounding);
    if (!scene.valid()) return 1;
    if (prepare & kWarmUpSameEngine) scene.block();
    if ((prepare & kLockAfterCreate) && mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        writeLine(fd, "error mlockall");
        return 1;
    }
    Faults before, after;
    std::thread audio([&] {
        if (prepare & kStackWritten) tolv::testing::touchStack();
        (void)threadFaults();
        before = threadFaults();
        scene.block();
        after = threadFaults();
    });
    audio.join();
    writeLine(fd, std::to_string(after.minor - before.minor) + " " + std::to_string(after.major - before.major));
    return 0;
}

// Hands every mapping of the process that the kernel lets go back to the system; returns the mappings refused.
long pageOutEverything() {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("[vsyscall]") != std::string::npos || line.find("[vvar") != std::string::npos) continue;
        uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2) ranges.emplace_back(from, to);
    }
    long refused = 0;
    for (const auto& [from, to] : ranges) {
        if (madvise(reinterpret_cast<void*>(from), to - from, MADV_PAGEOUT) != 0) ++refused;
    }
    return refused;
}

long residentKiB() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Rss:" && rollup >> value) return value;
        rollup.ignore(1 << 12, '\n');
    }
    return -1;
}

int pageOutChild(int lock, uint32_t frame, int fd) {
    if (lock && mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        writeLine(fd, "error mlockall");
        return 1;
    }
    Scene scene(frame, kSounding);
    if (!scene.valid()) return 1;
    std::ostringstream out;
    std::thread audio([&] {
        tolv::testing::touchStack();
        for (int k = 0; k < 8; ++k) scene.block();
        double t0 = nowUs();
        scene.block();
        const double steadyUs = nowUs() - t0;
        const long rssBefore = residentKiB();
        const long refused = pageOutEverything();
        const long rssAfter = residentKiB();
        (void)threadFaults();
        const Faults before = threadFaults();
        t0 = nowUs();
        scene.block();
        const double afterUs = nowUs() - t0;
        const Faults after = threadFaults();
        out << (after.minor - before.minor) << ' ' << (after.major - before.major) << ' ' << refused << ' '
            << rssBefore << ' ' << rssAfter << ' ' << steadyUs << ' ' << afterUs;
    });
    audio.join();
    writeLine(fd, out.str());
    return 0;
}

// Args: frame length, what the process does before its first block (Prepare flags).
void BM_FirstBlockOfAProcess(benchmark::State& state) {
    const auto frame = static_cast<uint32_t>(state.range(0));
    const auto prepare = static_cast<int>(state.range(1));
    std::vector<long> minors;
    long majors = 0;
    for (auto _ : state) {
        const std::string line = tolv::testing::answerOfThisProgramAgain(
            {"--first-block-child", std::to_string(prepare), std::to_string(frame)});
        long minor = -1, major = -1;
        if (std::sscanf(line.c_str(), "%ld %ld", &minor, &major) != 2) return state.SkipWithError(line.c_str());
        minors.push_back(minor);
        majors += major;
    }
    std::sort(minors.begin(), minors.end());
    double sum = 0;
    for (const long m : minors) sum += static_cast<double>(m);
    state.counters["minor_min"] = static_cast<double>(minors.front());
    state.counters["minor_mean"] = sum / static_cast<double>(minors.size());
    state.counters["minor_max"] = static_cast<double>(minors.back());
    state.counters["zero_runs"] = static_cast<double>(std::count(minors.begin(), minors.end(), 0L));
    state.counters["major_total"] = static_cast<double>(majors);
}
BENCHMARK(BM_FirstBlockOfAProcess)
    ->ArgsProduct({{256, 1024, 4096},
                   {kNothing, kStackWritten, kWarmUpSameEngine, kWarmUpSameEngine | kStackWritten,
                    kWarmUpThrowawayEngine, kWarmUpThrowawayEngine | kStackWritten, kLockBeforeCreate,
                    kLockBeforeCreate | kStackWritten, kLockAfterCreate, kLockAfterCreate | kStackWritten}})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// Args: frame length, mlockall before createEngine (1) or not (0).
void BM_BlockAfterPageOut(benchmark::State& state) {
    const auto frame = static_cast<uint32_t>(state.range(0));
    const auto lock = static_cast<int>(state.range(1));
    std::vector<double> minors, majors, steady, after;
    double refused = 0, rssBefore = 0, rssAfter = 0;
    for (auto _ : state) {
        const std::string line = tolv::testing::answerOfThisProgramAgain(
            {"--page-out-child", std::to_string(lock), std::to_string(frame)});
        long minor = 0, major = 0, ref = 0, before = 0, rest = 0;
        double steadyUs = 0, afterUs = 0;
        if (std::sscanf(line.c_str(), "%ld %ld %ld %ld %ld %lf %lf", &minor, &major, &ref, &before, &rest, &steadyUs,
                        &afterUs) != 7) {
            return state.SkipWithError(line.c_str());
        }
        minors.push_back(static_cast<double>(minor));
        majors.push_back(static_cast<double>(major));
        steady.push_back(steadyUs);
        after.push_back(afterUs);
        refused = static_cast<double>(ref);
        rssBefore = static_cast<double>(before);
        rssAfter = static_cast<double>(rest);
    }
    auto mean = [](const std::vector<double>& v) {
        double s = 0;
        for (const double x : v) s += x;
        return v.empty() ? 0.0 : s / static_cast<double>(v.size());
    };
    state.counters["minor_mean"] = mean(minors);
    state.counters["minor_max"] = *std::max_element(minors.begin(), minors.end());
    state.counters["major_mean"] = mean(majors);
    state.counters["major_max"] = *std::max_element(majors.begin(), majors.end());
    state.counters["refused_maps"] = refused;
    state.counters["rss_before_kib"] = rssBefore;
    state.counters["rss_after_kib"] = rssAfter;
    reportTail(state, "steady_block", steady);
    reportTail(state, "block_after_pageout", after);
}
BENCHMARK(BM_BlockAfterPageOut)
    ->ArgsProduct({{256, 1024, 4096}, {0, 1}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Child modes, before anything else of this program runs.
    if (argc == 4 && std::strcmp(argv[1], "--first-block-child") == 0) {
        const int fd = tolv::testing::answerDescriptor();
        const int status = firstBlockChild(std::atoi(argv[2]), static_cast<uint32_t>(std::atoi(argv[3])), fd);
        close(fd);
        return status;
    }
    if (argc == 4 && std::strcmp(argv[1], "--page-out-child") == 0) {
        const int fd = tolv::testing::answerDescriptor();
        const int status = pageOutChild(std::atoi(argv[2]), static_cast<uint32_t>(std::atoi(argv[3])), fd);
        close(fd);
        return status;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
