// How much of the audio thread's stack the audio calls write below the host's call: what a host must have mapped
// before its stream starts (README, "Page faults: lock the memory or warm up"). A block's depth depends on what it
// does: a burst of pooled sources first sounding goes deeper than the blocks before it, a scene with every feature
// deeper than one with the spatializer only, and a block that is the first of the process to call a library
// function deeper still (the dynamic linker binds the function on the calling thread's stack). So the bounds are
// taken over every change a host can make (first_change_scene.h), bursts of pooled sources, sources made and
// destroyed every block and a source sweeping into new directions, at every frame length, each test in a process of
// its own (as ctest runs them) starting with its deepest scene; each call's depth is measured by painting the stack
// below it (stack_depth.h). The tables printed are the README's figures.
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "block_stack.h"
#include "crowd_scene.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api/tavonuma_keys.h"
#include "first_change_scene.h"
#include "output_watch.h"
#include "scene_parts.h"
#include "stack_depth.h"

namespace tavonuma {
namespace {

using testing::DeepestCall;
using testing::stackOfCall;

constexpr uint32_t kFrameLens[] = {256, 512, 768, 1024, 2048, 4096, 8192, 16384};

// The deepest call of a run and where it was.
struct Deepest {
    size_t bytes = 0;
    std::string where;

    void note(DeepestCall call, const std::string& what) {
        if (call.bytes > bytes) *this = {call.bytes, what};
    }
};

// Each scene on a thread of its own, whose stack is the one pthread describes.
template <class Scene>
void onAudioThread(Scene&& scene) {
    std::thread(std::forward<Scene>(scene)).join();
}

// Every row of the first-change table, then sources destroyed and made every block, each row's blocks measured.
Deepest deepestAfterEveryChange(int type, uint32_t frameLen) {
    Deepest deepest;
    onAudioThread([&] {
        testing::FirstChangeScene scene(type, frameLen);
        ASSERT_TRUE(scene.ok());
        for (const testing::FirstChangeRow& row : testing::kFirstChangeRows) {
            row.change(scene);
            for (size_t k = 0; k < 3; ++k) deepest.note(scene.block(stackOfCall), row.what);
        }
        for (size_t k = 0; k < 20; ++k) {
            scene.destroySource(0);
            const double a = 0.9 * static_cast<double>(k);
            scene.addSource(static_cast<float>(2.0 * std::sin(a)), static_cast<float>(2.0 * std::cos(a)));
            deepest.note(scene.block(stackOfCall), "sources destroyed and made every block");
        }
        EXPECT_GT(scene.heard.energy, 0.0);
    });
    return deepest;
}

// One source moving every block into a direction cell no source of the process took before, so that each block
// computes a new cell's gains; `band` picks an elevation band of its own for each run.
DeepestCall deepestOfASweep(int type, uint32_t frameLen, int band) {
    DeepestCall deepest;
    onAudioThread([&] {
        TavonumaEngine* engine = createEngine(type, 48000, frameLen);
        ASSERT_NE(engine, nullptr);
        engine->createListener();
        const std::vector<int> ids = {engine->createSource(1)};
        TavonumaProperty& source = *engine->getSource(ids[0]);
        source.setParam(source_key::GAIN, -6.0f);
        const std::vector<float> signal = testing::sceneSignal(1, frameLen);
        std::vector<float> out(2 * size_t{frameLen});
        tolv::testing::OutputWatch heard;
        constexpr double kDegree = 3.141592653589793 / 180.0;
        for (size_t k = 0; k < 40; ++k) {
            const double azimuth = 3.1 * static_cast<double>(k) * kDegree;
            const double elevation = (-60.0 + 7.0 * band + 0.15 * static_cast<double>(k)) * kDegree;
            source.setPosition(static_cast<float>(2.0 * std::cos(elevation) * std::sin(azimuth)),
                               static_cast<float>(2.0 * std::sin(elevation)),
                               static_cast<float>(2.0 * std::cos(elevation) * std::cos(azimuth)));
            deepest += testing::measuredBlock(
                *engine, ids, [&](int) { return signal.data() + (k * 97) % (signal.size() - frameLen); }, frameLen,
                out, stackOfCall);
            heard.add(out);
        }
        EXPECT_GT(heard.energy, 0.0);
        destroyEngine(&engine);
    });
    return deepest;
}

// A pool of `sources` waits set aside for two blocks, then sounds all at once: the silent blocks, the burst's first
// sounding block and the four after it. Every feature on (the crowd scene), or the spatializer only.
struct Burst {
    DeepestCall silent, first, later;
};

Burst deepestOfABurst(int type, uint32_t frameLen, int sources, bool everyFeature, uint32_t rate = 48000) {
    Burst burst;
    onAudioThread([&] {
        // The room only where sources send to it.
        testing::CrowdScene scene(type, frameLen, sources, /*withRoom=*/everyFeature, rate);
        ASSERT_TRUE(scene.ok());
        if (!everyFeature) {
            // A fresh engine's ids count up from 0.
            for (int id = 0; id < sources; ++id) {
                for (int f : {source_feature::OCCLUSION, source_feature::SOUND_DECAY, source_feature::DIRECTIVITY,
                              source_feature::NEARFIELD, source_feature::REVERB}) {
                    scene.engine().getSource(id)->disableFeature(f);
                }
            }
        }
        for (int k = 0; k < 2; ++k) burst.silent += scene.block(false, stackOfCall);
        burst.first += scene.block(true, stackOfCall);
        for (int k = 0; k < 4; ++k) burst.later += scene.block(true, stackOfCall);
        EXPECT_GT(scene.heard.energy, 0.0);
    });
    return burst;
}

class StackDepthBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = tolv::testing::whyStackDepthsAreNotMeasured()) GTEST_SKIP() << why;
#ifndef __OPTIMIZE__
        GTEST_SKIP() << "an unoptimised build keeps every local in a frame of its own; the bounds are the optimised "
                        "library's";
#endif
    }
};

TEST_F(StackDepthBlocks, ThePlainEnginesAudioCallsWriteAtMost8KiBOfStackAfterAnyChangeAtEveryFrameLength) {
    std::printf("plain engine, deepest audio call after every change, per frame length:\n");
    int band = 0;
    for (uint32_t frameLen : kFrameLens) {
        const Deepest changes = deepestAfterEveryChange(0, frameLen);
        const DeepestCall sweep = deepestOfASweep(0, frameLen, band++);
        std::printf("  %5u: %zu bytes (%s); a source sweeping into new directions %zu bytes\n", frameLen,
                    changes.bytes, changes.where.c_str(), sweep.bytes);
        EXPECT_LE(changes.bytes, testing::kPlainEngineStackBytes) << frameLen << ": " << changes.where;
        EXPECT_LE(sweep.bytes, testing::kPlainEngineStackBytes) << frameLen << ": sweep";
        // A measure that saw nothing would pass any bound: a block goes at least a few hundred bytes deep.
        EXPECT_GT(changes.bytes, 512u);
    }
}

TEST_F(StackDepthBlocks, ABurstOfPooledSourcesFirstSoundingWritesAtMost8KiBOfStackWhateverTheSceneFrameAndRate) {
    struct Case {
        uint32_t frameLen;
        int sources;
        uint32_t rate = 48000;
    };
    std::vector<Case> cases;
    for (uint32_t frameLen : kFrameLens) {
        for (int sources : {64, 2}) cases.push_back({frameLen, sources});
    }
    cases.push_back({1024, 160});
    for (uint32_t rate : {44100u, 96000u, 192000u}) cases.push_back({4096, 64, rate});
    std::printf(
        "plain engine, deepest audio call (bytes): silent blocks / the burst's first sounding block / the "
        "four after it\n");
    for (const Case& c : cases) {
        for (bool everyFeature : {true, false}) {
            const Burst b = deepestOfABurst(0, c.frameLen, c.sources, everyFeature, c.rate);
            const std::string what = std::to_string(c.rate) + " Hz, frame length " + std::to_string(c.frameLen) +
                                     ", " + std::to_string(c.sources) + " sources, " +
                                     (everyFeature ? "every feature" : "the spatializer only");
            std::printf("  %-70s %5zu / %5zu / %5zu\n", what.c_str(), b.silent.bytes, b.first.bytes, b.later.bytes);
            EXPECT_LE(b.silent.bytes, testing::kPlainEngineStackBytes) << what;
            EXPECT_LE(b.first.bytes, testing::kPlainEngineStackBytes) << what;
            EXPECT_LE(b.later.bytes, testing::kPlainEngineStackBytes) << what;
            EXPECT_GT(b.first.bytes, 512u) << what;
        }
    }
}

// glog's INFO lines (the logging engine's) go to files in a folder of their own, a new file after every megabyte,
// or to a folder that is missing; afterwards to no file at all, as glog cannot be told to go back to its own folder,
// and the folder goes.
class GlogFolder {
public:
    GlogFolder() : maxSize_(FLAGS_max_log_size) {
        char name[] = "/tmp/zentaro_stack_logs_XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        path_ = name;
        google::SetLogDestination(google::GLOG_INFO, (path_ + "/engine.").c_str());
        FLAGS_max_log_size = 1;  // MB
    }
    ~GlogFolder() {
        google::SetLogDestination(google::GLOG_INFO, "");
        FLAGS_max_log_size = maxSize_;
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    GlogFolder(const GlogFolder&) = delete;
    GlogFolder& operator=(const GlogFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    // What glog wrote into the folder so far.
    size_t bytes() const {
        std::error_code ignored;
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
            if (entry.is_regular_file(ignored) && !entry.is_symlink(ignored)) n += entry.file_size(ignored);
        }
        return n;
    }
    // From the next line on glog's files go into a folder that does not exist.
    void moveToAMissingFolder() const {
        google::SetLogDestination(google::GLOG_INFO, (path_ + "/missing/engine.").c_str());
    }

private:
    uint32_t maxSize_;
    std::string path_;
};

TEST_F(StackDepthBlocks, TheLoggingEnginesAudioCallsWriteAtMost8KiBOfStackAnd20KiBWhenGlogCannotOpenALogFile) {
    std::printf("logging engine, deepest audio call:\n");
    for (uint32_t frameLen : {256u, 4096u}) {
        const Deepest changes = deepestAfterEveryChange(1, frameLen);
        const Burst b = deepestOfABurst(1, frameLen, 64, true);
        std::printf("  %5u: after every change %zu bytes (%s); a burst of 64 with every feature %zu / %zu / %zu\n",
                    frameLen, changes.bytes, changes.where.c_str(), b.silent.bytes, b.first.bytes, b.later.bytes);
        EXPECT_LE(changes.bytes, testing::kPlainEngineStackBytes) << frameLen << ": " << changes.where;
        for (const DeepestCall& d : {b.silent, b.first, b.later})
            EXPECT_LE(d.bytes, testing::kPlainEngineStackBytes) << frameLen << ": burst";
        EXPECT_GT(changes.bytes, 512u);
    }
    // glog opens a file of its own in the first block, then a new one once its file holds a megabyte: the blocks run
    // until it has written a megabyte into the folder given, then a few more, in which it starts another (or, within
    // the same second, fails to: a file of that name is there). Then its folder is missing: it fails to open a file
    // every 32 lines, and says so on the standard error each time.
    GlogFolder folder;
    ASSERT_TRUE(folder.ok());
    DeepestCall opening, missing;
    size_t blocks = 0;
    ::testing::internal::CaptureStderr();
    onAudioThread([&] {
        testing::CrowdScene scene(1, 256, 8);
        ASSERT_TRUE(scene.ok());
        // A bound on the blocks that only a glog that never writes its file reaches: each block logs kilobytes.
        constexpr size_t kNoFile = 100000;
        for (; folder.bytes() < (size_t{1} << 20) && blocks < kNoFile; ++blocks)
            opening += scene.block(true, stackOfCall);
        ASSERT_LT(blocks, kNoFile) << "glog wrote no megabyte into a log file";
        for (size_t k = 0; k < 10; ++k) opening += scene.block(true, stackOfCall);
        folder.moveToAMissingFolder();
        for (size_t k = 0; k < 10; ++k) missing += scene.block(true, stackOfCall);
    });
    const std::string complaints = ::testing::internal::GetCapturedStderr();
    std::printf(
        "  256, glog opening new files (1 MB each): %zu bytes over %zu blocks; its folder missing: %zu bytes\n",
        opening.bytes, blocks + 10, missing.bytes);
    EXPECT_LE(opening.bytes, testing::kLoggingEngineStackBytes);
    EXPECT_LE(missing.bytes, testing::kLoggingEngineStackBytes);
    // The blocks measured took glog's way of failing: it names the system's reason.
    EXPECT_NE(complaints.find("No such file or directory"), std::string::npos) << complaints.substr(0, 400);
}

}  // namespace
}  // namespace tavonuma
