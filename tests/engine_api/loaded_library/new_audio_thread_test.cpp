// Plug-in hosts load the engine with dlopen, and a host whose audio device restarts hands the engine to a new
// thread: the engine's first block allocates nothing, on the thread that made it (createEngine made everything it
// uses), and neither do the first audio calls on every new thread. (The C library allocates the thread-local
// storage of a library loaded so on its first use in each thread; the engine keeps nothing there that it would
// allocate. The logging engine writes through glog, whose own per-thread buffer is the one allocation it makes on
// a new thread; on the thread that made it, createEngine's own log lines made that buffer.)
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "engine_api/tavo_numa_engine.h"

namespace tavonuma {
namespace {

// libZentaro opened as a host opens it, and its factory found by name. It stays loaded for the whole program.
struct LoadedLibrary {
    LoadedLibrary() {
        handle = dlopen(ZENTARO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            error = dlerror();
            return;
        }
        create = reinterpret_cast<decltype(&createEngine)>(dlsym(handle, "_ZN8tavonuma12createEngineEijj"));
        destroy = reinterpret_cast<decltype(&destroyEngine)>(
            dlsym(handle, "_ZN8tavonuma13destroyEngineEPPNS_14TavonumaEngineE"));
        if (create == nullptr || destroy == nullptr) error = "no engine factory in " ZENTARO_LIBRARY_PATH;
    }
    void* handle = nullptr;
    std::string error;
    decltype(&createEngine) create = nullptr;
    decltype(&destroyEngine) destroy = nullptr;
};

LoadedLibrary& library() {
    static LoadedLibrary loaded;
    return loaded;
}

// An engine with a listener and one mono source ahead and to the right, fed a tone block by block.
class LoadedEngine {
public:
    static constexpr uint32_t kFrameLen = 256;

    explicit LoadedEngine(int type)
        : engine_(library().create(type, 48000, kFrameLen)), in_(kFrameLen), out_(2 * kFrameLen) {
        if (engine_ == nullptr) return;
        engine_->createListener();
        source_ = engine_->createSource(1);
        TavonumaProperty& s = *engine_->getSource(source_);
        s.setParam(3, -6.0f);  // gain, dB
        s.setPosition(1.0f, 0.0f, 3.0f);
    }
    ~LoadedEngine() { library().destroy(&engine_); }
    LoadedEngine(const LoadedEngine&) = delete;
    LoadedEngine& operator=(const LoadedEngine&) = delete;

    bool ok() const { return engine_ != nullptr && source_ >= 0; }

    // Block k's audio calls; returns their heap calls.
    tolv::testing::HeapCalls block(size_t k) {
        for (uint32_t i = 0; i < kFrameLen; ++i)
            in_[i] = static_cast<float>(0.5 * std::sin(0.013 * static_cast<double>(k * kFrameLen + i)));
        return tolv::testing::heapCallsDuring([&] {
            engine_->fillInputData(source_, in_.data(), kFrameLen, 1);
            engine_->updateSourceCount(source_);
            engine_->getEngineOut(out_.data(), static_cast<int>(kFrameLen));
        });
    }
    double energy() const {
        double e = 0.0;
        for (float x : out_) e += static_cast<double>(x) * x;
        return e;
    }

private:
    TavonumaEngine* engine_;
    int source_ = -1;
    std::vector<float> in_, out_;
};

// The heap calls of the engine's first block, on the thread that made it, then of the first block on each of
// `threads` new threads, one after another.
struct FirstBlocks {
    tolv::testing::HeapCalls onTheMakingThread;
    std::vector<tolv::testing::HeapCalls> onNewThreads;
};

FirstBlocks firstBlocks(LoadedEngine& engine, size_t threads) {
    FirstBlocks made{engine.block(0), std::vector<tolv::testing::HeapCalls>(threads)};
    for (size_t t = 0; t < threads; ++t) {
        std::thread audio([&] { made.onNewThreads[t] = engine.block(1 + t); });
        audio.join();
    }
    return made;
}

TEST(NewAudioThread, ThePlainEngineLoadedWithDlopenAllocatesNothingInItsFirstBlockNorInTheFirstOfEachNewThread) {
    ASSERT_TRUE(library().error.empty()) << library().error;
    LoadedEngine engine(0);
    ASSERT_TRUE(engine.ok());
    const auto made = firstBlocks(engine, 4);
    EXPECT_EQ(made.onTheMakingThread, tolv::testing::kNoHeapCalls);
    for (size_t t = 0; t < made.onNewThreads.size(); ++t)
        EXPECT_EQ(made.onNewThreads[t], tolv::testing::kNoHeapCalls) << "thread " << t;
    EXPECT_GT(engine.energy(), 0.0);
}

TEST(NewAudioThread, TheLoggingEngineLoadedWithDlopenAllocatesOnlyGlogsBufferInTheFirstBlockOfEachNewThread) {
    ASSERT_TRUE(library().error.empty()) << library().error;
    LoadedEngine engine(1);
    ASSERT_TRUE(engine.ok());
    const auto made = firstBlocks(engine, 4);
    EXPECT_EQ(made.onTheMakingThread, tolv::testing::kNoHeapCalls);
    for (size_t t = 0; t < made.onNewThreads.size(); ++t) {
        EXPECT_LE(made.onNewThreads[t].allocations, 1) << "thread " << t << ": " << made.onNewThreads[t];
        EXPECT_EQ(made.onNewThreads[t].frees, 0) << "thread " << t;
    }
    EXPECT_GT(engine.energy(), 0.0);
}

}  // namespace
}  // namespace tavonuma
