// The logging engine writes a line through glog for every audio call and, each block, the parameter text of every
// object, and still allocates nothing in those calls: whether or not the host's environment names a time zone.
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_counter.h"
#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api/tavonuma_keys.h"
#include "output_watch.h"
#include "saved_time_zone.h"
#include "scene_parts.h"

namespace tavonuma {
namespace {

// Counts the lines of a block as they reach glog's sinks. A sink runs inside the logging call, on the audio
// call's thread, so it counts without allocating: anything it allocated would be charged to the engine.
class BlockLineCounter : public google::LogSink {
public:
    BlockLineCounter() { google::AddLogSink(this); }
    ~BlockLineCounter() override { google::RemoveLogSink(this); }
    BlockLineCounter(const BlockLineCounter&) = delete;
    BlockLineCounter& operator=(const BlockLineCounter&) = delete;

    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
              size_t length) override {
        const std::string_view text(message, length);
        if (text == "fill input data") ++fills;
        if (text == "update source count") ++ticks;
        if (text == "get engine out finish") ++finished;
        if (text.starts_with("translating source ")) ++sourceTexts;
    }

    std::atomic<long> fills{0}, ticks{0}, finished{0}, sourceTexts{0};
};

// The local broken-down time of a winter and a summer instant, so that a change of zone or of daylight saving
// shows.
std::vector<std::tm> localTimes() {
    std::vector<std::tm> times;
    for (std::time_t t : {std::time_t{1705320000}, std::time_t{1721044800}}) {  // mid-January, mid-July 2024
        std::tm local{};
        localtime_r(&t, &local);
        times.push_back(local);
    }
    return times;
}

bool sameTimes(const std::vector<std::tm>& a, const std::vector<std::tm>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].tm_hour != b[i].tm_hour || a[i].tm_min != b[i].tm_min || a[i].tm_mday != b[i].tm_mday ||
            a[i].tm_isdst != b[i].tm_isdst || a[i].tm_gmtoff != b[i].tm_gmtoff)
            return false;
    }
    return true;
}

// A logging engine with a listener in a room, a wall ahead and a few sources around with every per-source
// feature on. The setup is the host's and is not counted.
class LoggingScene {
public:
    static constexpr uint32_t kFrameLen = 256;
    static constexpr int kSources = 4;

    LoggingScene() : engine_(createEngine(1, 48000, kFrameLen)), in_(kFrameLen), out_(2 * kFrameLen) {
        if (!engine_) return;
        engine_->createListener();
        TavonumaProperty& room = *engine_->getRoom(engine_->createRoom());
        room.setPosition(0.0f, 0.0f, 0.0f);
        room.setSize(20.0f, 6.0f, 20.0f);
        room.setParam(room_key::PRESET, 5.0f);
        TavonumaProperty& wall = *engine_->getOccluder(engine_->createOccluder());
        wall.setPosition(0.0f, 0.0f, 2.0f);
        wall.setSize(3.0f, 3.0f, 0.2f);
        wall.setParam(occluder_key::TYPE, 1.0f);  // a box
        for (int i = 0; i < kSources; ++i) {
            const int id = engine_->createSource(1);
            if (id < 0) return;
            ids_.push_back(id);
            TavonumaProperty& s = *engine_->getSource(id);
            s.setParam(source_key::GAIN, -6.0f);
            const double a = 1.6 * i;
            s.setPosition(static_cast<float>(1.5 * std::sin(a)), 0.0f, static_cast<float>(1.5 * std::cos(a)));
            for (int f : {source_feature::REVERB, source_feature::OCCLUSION, source_feature::SOUND_DECAY,
                          source_feature::DIRECTIVITY, source_feature::NEARFIELD}) {
                s.enableFeature(f);
            }
        }
    }
    ~LoggingScene() { destroyEngine(&engine_); }
    LoggingScene(const LoggingScene&) = delete;
    LoggingScene& operator=(const LoggingScene&) = delete;

    bool ok() const { return engine_ != nullptr && static_cast<int>(ids_.size()) == kSources; }

    // Block k: a frame of a tone for every source, its tick and the output; returns the audio calls' heap calls.
    tolv::testing::HeapCalls block(size_t k) {
        for (uint32_t n = 0; n < kFrameLen; ++n)
            in_[n] = static_cast<float>(0.3 * std::sin(0.02 * static_cast<double>(k * kFrameLen + n)));
        const auto made =
            testing::countedBlock(*engine_, ids_, [&](int) { return in_.data(); }, kFrameLen, out_);
        heard.add(out_);
        return made;
    }

    tolv::testing::OutputWatch heard;

private:
    TavonumaEngine* engine_;
    std::vector<int> ids_;
    std::vector<float> in_, out_;
};

// Counted from the engine's first block on.
constexpr size_t kBlocks = 200;

// In order: a desktop whose environment names no zone, one that names UTC, and a host that took TZ away again
// after an earlier logging engine was made.
TEST(LoggableEngineBlocks, LogsEveryAudioCallWithoutAllocatingWhetherOrNotTheEnvironmentNamesATimeZone) {
    struct Case {
        const char* what;
        const char* tz;  // nullptr: TZ unset
    };
    const Case cases[] = {
        {"TZ unset", nullptr},
        {"TZ=UTC", "UTC"},
        {"TZ unset again after an earlier logging engine", nullptr},
    };
    const testing::SavedTimeZone restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tz)
            setenv("TZ", c.tz, 1);
        else
            unsetenv("TZ");
        tzset();
        const auto localBefore = localTimes();

        BlockLineCounter lines;
        LoggingScene scene;
        ASSERT_TRUE(scene.ok());
        // The host's own zone is left as it was named, and local times read the same as before the engine.
        if (c.tz) {
            ASSERT_NE(std::getenv("TZ"), nullptr);
            EXPECT_STREQ(std::getenv("TZ"), c.tz);
        }
        EXPECT_TRUE(sameTimes(localTimes(), localBefore));

        tolv::testing::HeapCalls made;
        for (size_t k = 0; k < kBlocks; ++k) made += scene.block(k);
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls);
        EXPECT_GT(scene.heard.energy, 0.0);
        // Every call of every block was logged.
        EXPECT_EQ(lines.finished.load(), long{kBlocks});
        EXPECT_EQ(lines.fills.load(), long{kBlocks} * LoggingScene::kSources);
        EXPECT_EQ(lines.ticks.load(), long{kBlocks} * LoggingScene::kSources);
        EXPECT_EQ(lines.sourceTexts.load(), long{kBlocks} * LoggingScene::kSources);
    }
}

}  // namespace
}  // namespace tavonuma
