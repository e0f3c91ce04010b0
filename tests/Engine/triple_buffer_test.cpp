#include "Engine/property/triple_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "race_rounds.h"
#include "race_watch.h"

namespace tavonuma {
namespace {

TEST(TripleBuffer, TheReaderTakesTheValuePublishedLastAndKeepsItUntilANewerOneIsPublished) {
    TripleBuffer<std::string> buffer(std::string("initial"));
    EXPECT_FALSE(buffer.fetch());
    EXPECT_EQ(buffer.front(), "initial");

    // Steps of the writer (values published, in order) and what the reader then finds.
    struct Step {
        std::initializer_list<const char*> published;
        bool fresh;
        const char* read;
    };
    const Step steps[] = {
        {{"a"}, true, "a"},
        {{}, false, "a"},
        {{"b", "c", "d"}, true, "d"},  // values the reader never took are passed over
        {{}, false, "d"},
        {{"e"}, true, "e"},
        {{"f", "g"}, true, "g"},
    };
    for (const Step& step : steps) {
        for (const char* value : step.published) {
            buffer.back() = value;
            buffer.publish();
        }
        EXPECT_EQ(buffer.fetch(), step.fresh) << step.read;
        EXPECT_EQ(buffer.front(), step.read);
    }
}

TEST(TripleBuffer, AReaderBesideAWriterWithoutPauseSeesOnlyWholeValuesEachNoOlderThanTheLast) {
    // Every value is one number written into all its fields; the writer counts up without pause.
    using Value = std::array<uint32_t, 16>;
    TripleBuffer<Value> buffer(Value{});
    std::atomic<uint32_t> published{0};
    tolv::testing::RaceDeadline deadline;
    tolv::testing::RacingThreads writer;
    writer.start([&](uint64_t round) {
        const auto n = static_cast<uint32_t>(round + 1);
        buffer.back().fill(n);
        buffer.publish();
        published.store(n, std::memory_order_release);
    });
    // The reader looks without pause until it has taken enough new values, however little time a busy machine
    // gives the writer.
    constexpr int kFresh = 2000;
    int torn = 0, older = 0, stale = 0, fresh = 0;
    uint32_t last = 0;
    tolv::testing::RaceWatch watch(writer);
    writer.waitUntilAllRan(deadline);
    const bool enough = watch.race(
        deadline, [&] { return fresh >= kFresh; },
        [&] {
            const uint32_t before = published.load(std::memory_order_acquire);
            if (buffer.fetch()) ++fresh;
            const Value& v = buffer.front();
            for (uint32_t field : v)
                if (field != v[0]) ++torn;
            if (v[0] < last) ++older;
            if (v[0] < before) ++stale;  // a value published before the look was passed over
            last = v[0];
        });
    writer.stop();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(older, 0);
    EXPECT_EQ(stale, 0);
    if (!enough) {
        // A new value waits on the writer to publish it and on the reader to take it.
        const tolv::testing::Shortfall verdict = watch.shortfall(
            {{0, tolv::testing::RaceWatch::kBlocksThread}},
            "the reader took only " + std::to_string(fresh) + " new values, not " + std::to_string(kFresh));
        ASSERT_TRUE(verdict.excused) << verdict.why;
        GTEST_SKIP() << verdict.why;
    }
}

}  // namespace
}  // namespace tavonuma
