#include "engine_api/loggable_engine/loggable_engine.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/property/listener_property.h"
#include "Engine/property/occluder_property.h"
#include "Engine/property/room_property.h"
#include "Engine/property/source_property.h"
#include "engine_api/general/tavonuma_props.h"
#include "lock_holder.h"

namespace tavonuma {
namespace {

// Collects the messages glog writes while it is registered.
class CapturingSink : public google::LogSink {
public:
    CapturingSink() { google::AddLogSink(this); }
    ~CapturingSink() override { google::RemoveLogSink(this); }
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
              size_t length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.emplace_back(message, length);
    }
    std::vector<std::string> messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> messages_;
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(LoggableEngine, LogsEachCallAndRefusesWithoutStopping) {
    CapturingSink sink;
    LoggableEngine engine(48000, 256);
    EXPECT_EQ(engine.createSource(0), -1);
    EXPECT_EQ(engine.createSource(2), 0);
    EXPECT_EQ(engine.getRoom(3), nullptr);
    EXPECT_EQ(engine.createListener(), 0);
    EXPECT_NE(engine.getListener(5), nullptr);
    engine.destroySource(0);
    EXPECT_EQ(sink.messages(),
              (std::vector<std::string>{"channel count of source can't be zero.", "create source, id: 0",
                                        "get room, id: 3", "property not found", "create listener", "get listener",
                                        "destroy source, id: 0"}));
}

// One object of each kind on a built engine; returns the source's id.
int oneOfEach(LoggableEngine& engine) {
    engine.buildPath();
    const int source = engine.createSource(1);
    engine.createRoom();
    engine.createOccluder();
    engine.createListener();
    return source;
}

TEST(LoggableEngine, ABlockLogsEveryObjectBetweenItsTwoLines) {
    LoggableEngine engine(48000, 256);
    const int source = oneOfEach(engine);
    std::vector<float> in(256, 0.25f), out(512);
    engine.fillInputData(source, in.data(), 256, 1);
    engine.updateSourceCount(source);

    CapturingSink sink;
    engine.getEngineOut(out.data(), 256);
    const auto lines = sink.messages();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "get engine out");
    EXPECT_EQ(lines[1], "translateProperties");
    EXPECT_TRUE(startsWith(lines[2], "translating source 0\nSource: 0\n")) << lines[2];
    EXPECT_TRUE(startsWith(lines[3], "translating room 0\nRoom: 0\n")) << lines[3];
    EXPECT_TRUE(startsWith(lines[4], "translating occluder 0\nOccluder: 0\n")) << lines[4];
    EXPECT_TRUE(startsWith(lines[5], "translating listener 0\nListener: \n")) << lines[5];
    EXPECT_EQ(lines[6], "get engine out finish");
}

// Holds a property's lock on another thread, the way a setter held inside its setter does, with `write` done to its
// record and not yet handed over.
template <class Concrete, class Record>
std::unique_ptr<tolv::testing::LockHolder> holdWriting(TavonumaProperty* handle, void (*write)(Record&)) {
    auto* property = &dynamic_cast<Concrete&>(*handle);
    return std::make_unique<tolv::testing::LockHolder>([property, write] {
        auto edit = property->edit();
        write(edit.record());
        return edit;
    });
}

TEST(LoggableEngine, ABlockLogsTheRecordItRendersWithWhileASetterIsHeldInsideItsSetter) {
    // Each object's record has a value written by a setter that returned, then another written by a setter held
    // inside its setter while the block runs: the block's line carries the first, the next block's the second.
    struct Case {
        const char* object;
        TavonumaProperty* (*handle)(LoggableEngine&);
        void (*write)(TavonumaProperty*);
        std::unique_ptr<tolv::testing::LockHolder> (*holdWriting)(TavonumaProperty*);
        size_t line;              // of the object in the block's log
        const char* returned;     // a line of the record after the returned write
        const char* held;         // the same line after the held one
    };
    const Case cases[] = {
        {"source", [](LoggableEngine& e) { return e.getSource(0); }, [](TavonumaProperty* h) { h->setParam(3, -7.5f); },
         [](TavonumaProperty* h) {
             return holdWriting<SourceProperty, SourceProp>(h, [](SourceProp& p) { p.gain = -8.5f; });
         },
         2, "\tgain: -7.5\n", "\tgain: -8.5\n"},
        {"room", [](LoggableEngine& e) { return e.getRoom(0); }, [](TavonumaProperty* h) { h->setParam(17, -4.5f); },
         [](TavonumaProperty* h) {
             return holdWriting<RoomProperty, RoomProp>(h, [](RoomProp& p) { p.reverbLevel = -5.5f; });
         },
         3, "\treverbLevel=-4.5\n", "\treverbLevel=-5.5\n"},
        {"occluder", [](LoggableEngine& e) { return e.getOccluder(0); },
         [](TavonumaProperty* h) { h->setParam(3, 1.25f); },
         [](TavonumaProperty* h) {
             return holdWriting<OccluderProperty, OccluderProp>(h, [](OccluderProp& p) { p.density = 1.75f; });
         },
         4, "\tdensity=1.25\n", "\tdensity=1.75\n"},
        {"listener", [](LoggableEngine& e) { return e.getListener(0); },
         [](TavonumaProperty* h) { h->setParam(0, -2.5f); },
         [](TavonumaProperty* h) {
             return holdWriting<ListenerProperty, ListenerProp>(h, [](ListenerProp& p) { p.gain = -3.5f; });
         },
         5, "\tgain: -2.5\n", "\tgain: -3.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        LoggableEngine engine(48000, 256);
        const int source = oneOfEach(engine);
        TavonumaProperty* handle = c.handle(engine);
        ASSERT_NE(handle, nullptr);
        std::vector<float> in(256, 0.25f), out(512);
        const auto block = [&] {
            engine.fillInputData(source, in.data(), 256, 1);
            engine.updateSourceCount(source);
            CapturingSink sink;
            engine.getEngineOut(out.data(), 256);
            return sink.messages();
        };
        c.write(handle);
        std::vector<std::string> held;
        {
            const auto holder = c.holdWriting(handle);
            held = block();
            EXPECT_TRUE(holder->release()) << "the block waited for the setter";
        }
        const std::string prefix = "translating " + std::string(c.object) + " 0\n";
        ASSERT_EQ(held.size(), 7u);
        EXPECT_TRUE(startsWith(held[c.line], prefix)) << held[c.line];
        EXPECT_NE(held[c.line].find(c.returned), std::string::npos) << held[c.line];
        const auto next = block();
        ASSERT_EQ(next.size(), 7u);
        EXPECT_NE(next[c.line].find(c.held), std::string::npos) << next[c.line];
    }
}

// The objects whose records a block's lines give, "<kind> <id>", in sorted order (a registry has none of its own).
std::vector<std::string> loggedObjects(const std::vector<std::string>& lines) {
    const std::string prefix = "translating ";
    std::vector<std::string> named;
    for (const auto& line : lines)
        if (startsWith(line, prefix)) named.push_back(line.substr(prefix.size(), line.find('\n') - prefix.size()));
    std::sort(named.begin(), named.end());
    return named;
}

// The line of a block that gives the record of `object` ("<kind> <id>"), or an empty text.
std::string recordLine(const std::vector<std::string>& lines, const std::string& object) {
    for (const auto& line : lines)
        if (startsWith(line, "translating " + object + "\n")) return line;
    return {};
}

TEST(LoggableEngine, ABlockTheEngineRestsInLogsItsCallAndEveryRecordAllTheSame) {
    // Nothing sounds: the engine rests and hands no record over, yet the block's lines are those of any block. The
    // source, never ticked, waits out of the blocks and is not among them.
    LoggableEngine engine(48000, 256);
    oneOfEach(engine);
    std::vector<float> out(512);
    for (int b = 0; b < 2; ++b) {
        CapturingSink sink;
        engine.getEngineOut(out.data(), 256);
        const auto lines = sink.messages();
        ASSERT_EQ(lines.size(), 6u) << "block " << b;
        EXPECT_EQ(lines[0], "get engine out");
        EXPECT_EQ(lines[1], "translateProperties");
        EXPECT_EQ(loggedObjects(lines), (std::vector<std::string>{"listener 0", "occluder 0", "room 0"}));
        EXPECT_EQ(lines[5], "get engine out finish");
    }
}

TEST(LoggableEngine, ASourceSetAsideLogsTheRecordItsFirstSoundingBlockHandsOver) {
    // A source waits out of the blocks (a pool made ahead, or one whose ticks stopped) beside one that plays. Its
    // gain is set while it waits; in its first sounding block a setter is held inside its setter with another
    // gain. That block logs the source's record with the gain set while it waited, the one it renders with; the
    // blocks in which it waits log no record of it.
    for (const bool soundedBefore : {false, true}) {
        SCOPED_TRACE(soundedBefore ? "set aside after sounding" : "a pool made ahead, never sounded");
        LoggableEngine engine(48000, 256);
        engine.buildPath();
        engine.createListener();
        const int playing = engine.createSource(1);
        const int waiting = engine.createSource(1);
        TavonumaProperty* handle = engine.getSource(waiting);
        handle->setParam(3, -6.0f);
        std::vector<float> in(256, 0.25f), out(512);
        const auto block = [&](bool waitingTicks) {
            for (int id : {playing, waiting}) {
                if (id == waiting && !waitingTicks) continue;
                engine.fillInputData(id, in.data(), 256, 1);
                engine.updateSourceCount(id);
            }
            CapturingSink sink;
            engine.getEngineOut(out.data(), 256);
            return sink.messages();
        };
        if (soundedBefore) {
            for (int b = 0; b < 3; ++b) block(true);
            block(false);  // silent, still in the blocks
        }
        handle->setParam(3, -13.5f);
        EXPECT_EQ(loggedObjects(block(false)), (std::vector<std::string>{"listener 0", "source 0"}));
        handle->setParam(3, -17.25f);

        std::vector<std::string> first;
        {
            const auto holder =
                holdWriting<SourceProperty, SourceProp>(handle, [](SourceProp& p) { p.gain = -8.5f; });
            first = block(true);
            EXPECT_TRUE(holder->release()) << "the block waited for the setter";
        }
        ASSERT_EQ(first.size(), 6u);
        EXPECT_EQ(first[1], "translateProperties");
        EXPECT_EQ(loggedObjects(first), (std::vector<std::string>{"listener 0", "source 0", "source 1"}));
        const std::string record = recordLine(first, "source 1");
        EXPECT_TRUE(startsWith(record, "translating source 1\nSource: 1\n")) << record;
        EXPECT_NE(record.find("\tgain: -17.25\n"), std::string::npos) << record;
        EXPECT_NE(recordLine(block(true), "source 1").find("\tgain: -8.5\n"), std::string::npos);
    }
}

TEST(LoggableEngine, AWatermarkTextTooLongToBeConfirmedIsLoggedOncePerChange) {
    LoggableEngine engine(48000, 256);
    engine.buildPath();
    const int source = engine.createSource(1);
    engine.createListener();
    std::vector<float> in(256, 0.25f), out(512);
    const auto setText = [&](const std::string& text) {
        ListenerProp record;
        record.watermarkEnable = 1;
        record.watermarkString = text;
        engine.getListener(0)->setParam(-1, &record);
    };
    const auto warnings = [&](int blocks) {
        CapturingSink sink;
        for (int b = 0; b < blocks; ++b) {
            engine.fillInputData(source, in.data(), 256, 1);
            engine.updateSourceCount(source);
            engine.getEngineOut(out.data(), 256);
        }
        std::vector<std::string> found;
        for (const auto& line : sink.messages())
            if (startsWith(line, "watermark text")) found.push_back(line);
        return found;
    };
    setText(std::string(12, 'A'));
    EXPECT_EQ(warnings(3), (std::vector<std::string>{
                               "watermark text of 12 characters not written: a recording at 48000 Hz carries at most "
                               "11 surely"}));
    setText(std::string(11, 'A'));
    EXPECT_TRUE(warnings(2).empty());
    setText(std::string(40, 'B'));
    EXPECT_EQ(warnings(1).size(), 1u);
}

TEST(LoggableEngine, SeveralLoggingEnginesShareOneInitialisation) {
    // The test program initialised glog itself before any engine existed; engines must not initialise it again.
    auto first = std::make_unique<LoggableEngine>(48000, 256);
    LoggableEngine second(44100, 256);
    first.reset();
    LoggableEngine third(48000, 512);
    EXPECT_EQ(second.getSamplingRate(), 44100u);
    EXPECT_EQ(third.getFrameLen(), 512u);
    EXPECT_TRUE(google::IsGoogleLoggingInitialized());
}

}  // namespace
}  // namespace tavonuma

int main(int argc, char** argv) {
    google::InitGoogleLogging(argv[0]);
    // Messages go to the capturing sinks only: no log files, nothing on the console below errors.
    for (google::LogSeverity s = google::GLOG_INFO; s < google::NUM_SEVERITIES; ++s) google::SetLogDestination(s, "");
    FLAGS_logtostderr = false;
    FLAGS_stderrthreshold = google::GLOG_ERROR;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
