// The host's side of one block on the audio thread: input frames come from a small pool per source, a frame that
// a stage still holds is never rewritten, steady blocks allocate nothing there, and the block runs with subnormals
// flushed while the host's own floating-point mode is back after every call.
#include "Engine/tavonuma_engine_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Engine/busy_scene.h"
#include "allocation_counter.h"
#include "utility/simd/denormals.h"

namespace tavonuma {
namespace {

using tolv::basic::Frame;

// A stage that holds the frames of each block for `keep` blocks, as a stage republishing its input map would,
// and remembers what each frame held when it arrived.
class KeepingStage : public tolv::proc::AudioRenderer {
public:
    struct Seen {
        int id;
        std::shared_ptr<const Frame> frame;  // held: these frames must never change
        std::vector<float> samples;
    };

    explicit KeepingStage(size_t keep) : keep_(keep) {}
    void process(const FrameMap& frames, const void*) override {
        flushedWhileRunning = tolv::simd::denormalsAreFlushed();
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("stage failed");
        }
        lastBlock.clear();
        std::vector<Seen> block;
        for (const auto& [id, frame] : frames) {
            block.push_back({id, frame, frame->getRaw()});
            lastBlock.push_back({id, frame->getRaw()});
            everSeen.push_back(frame);
        }
        kept.push_back(std::move(block));
        while (kept.size() > keep_) kept.pop_front();
    }
    const FrameMap& getOutput() const override { return nothing_; }

    std::deque<std::vector<Seen>> kept;
    std::vector<std::pair<int, std::vector<float>>> lastBlock;
    std::vector<std::weak_ptr<const Frame>> everSeen;
    bool flushedWhileRunning = false;
    bool throwNext = false;

private:
    size_t keep_;
    FrameMap nothing_;
};

class PoolEngine : public TavonumaEngineImpl {
public:
    explicit PoolEngine(size_t keep, uint32_t frameLen = 64) : TavonumaEngineImpl(48000, frameLen) {
        TavonumaEngineImpl::buildPath();
        stage = std::make_shared<KeepingStage>(keep);
        rendererList_.push_back({stage, SOURCE_BUFFER});
    }
    std::shared_ptr<KeepingStage> stage;
};

// Block k of source `id`: `channels` interleaved channels whose mix-down is a ramp unique to the block and source.
std::vector<float> input(int id, size_t k, uint32_t channels, uint32_t frameLen) {
    std::vector<float> v(static_cast<size_t>(frameLen) * channels);
    for (size_t i = 0; i < frameLen; ++i) {
        for (uint32_t c = 0; c < channels; ++c) v[i * channels + c] = static_cast<float>(1000 * id + 10 * k + i);
    }
    return v;
}

void runBlock(PoolEngine& engine, const std::vector<int>& ids, size_t k, uint32_t channels) {
    for (int id : ids) {
        const auto samples = input(id, k, channels, engine.getFrameLen());
        engine.fillInputData(id, samples.data(), engine.getFrameLen(), channels);
        engine.updateSourceCount(id);
    }
    std::vector<float> out(2 * engine.getFrameLen());
    engine.getEngineOut(out.data(), static_cast<int>(engine.getFrameLen()));
}

TEST(InputFrames, AFrameStillHeldAnywhereIsNeverRewrittenAndFreedOnesAreReused) {
    // How many blocks the stage holds each map: not at all, a block, and longer than the pool has places.
    for (size_t keep : {0u, 1u, 3u, 7u}) {
        PoolEngine engine(keep);
        const std::vector<int> ids{engine.createSource(1), engine.createSource(2), engine.createSource(1)};
        for (size_t k = 0; k < 40; ++k) {
            runBlock(engine, ids, k, k % 3 == 0 ? 2 : 1);
            for (const auto& block : engine.stage->kept) {
                for (const auto& s : block) {
                    ASSERT_EQ(s.frame->getRaw(), s.samples) << "keep " << keep << " block " << k << " id " << s.id;
                }
            }
            // Each block renders its own input.
            for (const auto& [id, samples] : engine.stage->lastBlock) {
                ASSERT_EQ(samples[5], static_cast<float>(1000 * id + 10 * k + 5)) << keep << " " << k;
            }
        }
        // Frames nobody holds are taken again: while the stage lets go within a block or two, every source's
        // blocks take turns on the frames of its pool.
        std::vector<const Frame*> distinct;
        for (const auto& weak : engine.stage->everSeen) {
            if (auto f = weak.lock(); f && std::find(distinct.begin(), distinct.end(), f.get()) == distinct.end()) {
                distinct.push_back(f.get());
            }
        }
        if (keep <= 1) {
            EXPECT_LE(distinct.size(), ids.size() * 3) << keep;
        }
    }
}

TEST(InputFrames, SteadyBlocksFillEverySourceWithoutAllocating) {
    PoolEngine engine(0, 1024);
    std::vector<int> ids;
    for (int i = 0; i < 64; ++i) ids.push_back(engine.createSource(2));
    const uint32_t n = engine.getFrameLen();
    // Mono, stereo and many-channel input by turns, prepared before the count.
    std::vector<std::vector<float>> inputs;
    for (uint32_t channels : {1u, 2u, 5u}) inputs.push_back(input(1, channels, channels, n));
    tolv::testing::HeapCalls made;
    for (size_t k = 0; k < 30; ++k) {
        const uint32_t channels = k % 3 == 0 ? 1 : (k % 3 == 1 ? 2 : 5);
        const auto& samples = inputs[k % 3];
        const auto block = tolv::testing::heapCallsDuring([&] {
            for (int id : ids) {
                engine.fillInputData(id, samples.data(), n, channels);
                engine.updateSourceCount(id);
            }
        });
        if (k >= 3) made += block;
        std::vector<float> out(2 * n);
        engine.getEngineOut(out.data(), static_cast<int>(n));
    }
    EXPECT_EQ(made, tolv::testing::kNoHeapCalls);
}

TEST(InputFrames, WithASecondHostThreadAliveABusySceneAllocatesNothingInTheHostsWholeBlock) {
    // A real host keeps other threads alive, which turns every reference count atomic and every allocation a
    // locked one: the host's whole block (parameters, input, the block itself) must still allocate nothing.
    std::atomic<bool> done{false};
    std::thread host([&done] {
        while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (uint32_t frameLen : {256u, 1024u}) {
        testing::BusyScene scene(48000, frameLen);
        ASSERT_TRUE(scene.ok()) << frameLen;
        double energy = 0.0;
        size_t block = 0;
        const auto made = tolv::testing::heapCallsAfterWarmUp(
            50, 100, [&](size_t k) { block = k; },
            [&] {
                scene.prepare(block);
                scene.render();
                for (float x : scene.output()) energy += static_cast<double>(x) * x;
            });
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << "frame length " << frameLen;
        EXPECT_GT(energy, 0.0) << frameLen;
    }
    done = true;
    host.join();
}

TEST(InputFrames, ADestroyedSourceLeavesNoInputFrameBehind) {
    PoolEngine engine(1);
    const int gone = engine.createSource(1);
    const int stays = engine.createSource(1);
    for (size_t k = 0; k < 5; ++k) runBlock(engine, {gone, stays}, k, 1);
    std::vector<std::weak_ptr<const Frame>> goneFrames;
    for (const auto& block : engine.stage->kept) {
        for (const auto& s : block) {
            if (s.id == gone) goneFrames.push_back(s.frame);
        }
    }
    ASSERT_FALSE(goneFrames.empty());
    engine.stage->everSeen.clear();
    engine.destroySource(gone);
    runBlock(engine, {stays}, 5, 1);
    runBlock(engine, {stays}, 6, 1);
    // The blocks hand what the source held back to the host's thread, which frees it in its next create or
    // destroy call.
    engine.createRoom();
    for (const auto& weak : goneFrames) EXPECT_TRUE(weak.expired());
}

TEST(InputFrames, BlockRunsFlushedAndTheHostModeIsBackAfterEveryCall) {
    const struct {
        const char* name;
        bool hostFlushes;
        bool stageThrows;
    } cases[] = {{"plain host", false, false}, {"failing block", false, true}, {"flushing host", true, false}};
    for (const auto& c : cases) {
        PoolEngine engine(0);
        const int id = engine.createSource(1);
        std::unique_ptr<tolv::simd::ScopedFlushDenormals> host;
        if (c.hostFlushes) host = std::make_unique<tolv::simd::ScopedFlushDenormals>();
        engine.stage->throwNext = c.stageThrows;
        const uint64_t before = tolv::simd::floatModeWord();
        runBlock(engine, {id}, 0, 1);
        EXPECT_EQ(tolv::simd::floatModeWord(), before) << c.name;
        EXPECT_EQ(engine.stage->flushedWhileRunning, tolv::simd::kCanFlushDenormals) << c.name;
        EXPECT_EQ(engine.lastBlockFailure().empty(), !c.stageThrows) << c.name;
    }
}

}  // namespace
}  // namespace tavonuma
