#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Engine/meta/listener_meta.h"
#include "Engine/meta/occluder_meta.h"
#include "Engine/meta/room_meta.h"
#include "Engine/meta/source_meta.h"
#include "allocation_counter.h"

namespace tavonuma {
namespace {

template <class M>
void expectStateLimit(uint32_t count) {
    M meta;
    meta.setState(count, true);
    for (uint32_t s = 0; s <= count; ++s) {
        EXPECT_FALSE(meta.getCurrentState(s)) << s;
        EXPECT_FALSE(meta.isStateChanged(s)) << s;
    }
    meta.setState(count - 1, true);
    EXPECT_TRUE(meta.getCurrentState(count - 1));
    EXPECT_FALSE(meta.getCurrentState(count));
    EXPECT_FALSE(meta.getLastState(count));
    EXPECT_FALSE(meta.isStateChanged(count));
}

TEST(Meta, StatesBeyondEachKindsCountAreIgnoredAndReadFalse) {
    expectStateLimit<SourceMeta>(SOURCE_STATE_NUM);
    expectStateLimit<RoomMeta>(ROOM_STATE_NUM);
    expectStateLimit<OccluderMeta>(OCC_STATE_NUM);
    expectStateLimit<ListenerMeta>(LISTENER_STATE_NUM);
}

TEST(Meta, AChangeIsSeenOnlyAtTheHandOverThatMadeIt) {
    SourceMeta meta;
    struct Step {
        bool on;
        bool changed;
        bool last;
    };
    for (const Step s : {Step{true, true, false}, Step{true, false, true}, Step{false, true, true}}) {
        meta.setState(NEARFIELD_ENABLE, s.on);
        EXPECT_EQ(meta.getCurrentState(NEARFIELD_ENABLE), s.on);
        EXPECT_EQ(meta.isStateChanged(NEARFIELD_ENABLE), s.changed);
        EXPECT_EQ(meta.getLastState(NEARFIELD_ENABLE), s.last);
    }
    // Only the addressed bit moved.
    EXPECT_FALSE(meta.isStateChanged(SPATIALIZER_ENABLE));
}

TEST(Meta, NewMetasHoldTheirDocumentedDefaults) {
    SourceMeta source;
    EXPECT_EQ(source.getSourceGain(), -96.0f);
    EXPECT_EQ(source.getDecayMode(), 4u);
    EXPECT_EQ(source.getAmbiOrder(), 3u);
    EXPECT_EQ(source.getNearIntensity(), 1.0f);
    EXPECT_EQ(source.getOccFxCR(), 1.0f);
    EXPECT_EQ(source.getSampleRate(), SourceMeta::DEFAULTSAMPLE_RATE);

    RoomMeta room;
    EXPECT_EQ(room.getRotation()[3], 1.0f);
    EXPECT_EQ(room.getGain(), 1.0f);
    ListenerMeta listener;
    EXPECT_EQ(listener.getListenerRotation()[3], 1.0f);
}

TEST(Meta, ResetRestoresValuesButKeepsWhatOutlivesAnObject) {
    SourceMeta source;
    source.setSampleRate(44100);
    source.setAmbiOrder(1);
    source.setCoverRatio(7, 0.5f);
    source.setAllOccEnable(2);
    source.setSourceGain(-3.0f);
    source.setState(SPATIALIZER_ENABLE, true);
    source.reset();
    EXPECT_EQ(source.getSourceGain(), 0.0f);
    EXPECT_EQ(source.getOccQ()[0], 1.0f);
    EXPECT_EQ(source.getOccFxCR(), 0.0f);
    EXPECT_FALSE(source.getCurrentState(SPATIALIZER_ENABLE));
    EXPECT_EQ(source.getSampleRate(), 44100u);
    EXPECT_EQ(source.getAmbiOrder(), 1u);
    EXPECT_EQ(source.getCoverRatio().at(7), 0.5f);
    EXPECT_EQ(source.getAllOccEnable(), 2u);

    ListenerMeta listener;
    listener.setWatermarkString("ABC");
    listener.setListenerGain(-6.0f);
    listener.setState(WATERMARK_ENABLE, true);
    listener.reset();
    EXPECT_EQ(listener.getWatermarkString(), "ABC");
    EXPECT_EQ(listener.getListenerGain(), 0.0f);
    EXPECT_FALSE(listener.getCurrentState(WATERMARK_ENABLE));

    RoomMeta room;
    room.setGain(0.5f);
    room.setState(ROOM_ENABLE, true);
    room.reset();
    EXPECT_EQ(room.getGain(), 1.0f);
    EXPECT_FALSE(room.getCurrentState(ROOM_ENABLE));
}

TEST(Meta, CoverRatiosHoldExactlyWhatTheLatestTablesNameInIdOrder) {
    SourceMeta meta;
    // Of an id named twice the later entry counts.
    const int32_t first[4] = {9, 2, 9, 5};
    const float firstRatios[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    meta.setCoverRatios(first, firstRatios, 4);
    std::vector<std::pair<int, float>> held;
    for (const auto& e : meta.getCoverRatio()) held.emplace_back(e.id, e.ratio);
    EXPECT_EQ(held, (std::vector<std::pair<int, float>>{{2, 0.2f}, {5, 0.4f}, {9, 0.3f}}));

    const int32_t second[2] = {5, 7};
    const float secondRatios[2] = {0.6f, 0.7f};
    meta.setCoverRatios(second, secondRatios, 2);
    EXPECT_EQ(meta.getCoverRatio().size(), 2u);
    EXPECT_EQ(meta.getCoverRatio().count(9), 0u);
    EXPECT_EQ(meta.getCoverRatio().at(5), 0.6f);
    EXPECT_EQ(meta.getCoverRatio().at(7), 0.7f);
    EXPECT_THROW(static_cast<void>(meta.getCoverRatio().at(2)), std::out_of_range);

    meta.keepCoverRatiosOf([](int id) { return id != 7; });
    EXPECT_EQ(meta.getCoverRatio().size(), 1u);
    EXPECT_EQ(meta.getCoverRatio().count(5), 1u);
    meta.setCoverRatios(nullptr, nullptr, 0);
    EXPECT_TRUE(meta.getCoverRatio().empty());
}

TEST(Meta, CoverTablesOfNewIdsEveryBlockReuseTheStorageReservedForTheirSize) {
    SourceMeta meta;
    meta.reserveCoverRatios(16);
    std::vector<int32_t> ids(16);
    std::vector<float> ratios(16, 0.5f);
    const long made = tolv::testing::allocationsAfterWarmUp(
        1, 500,
        [&](size_t k) {
            for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(16 * k + (15 - i));
        },
        [&] { meta.setCoverRatios(ids.data(), ratios.data(), ids.size()); });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(meta.getCoverRatio().size(), 16u);
    EXPECT_EQ(meta.getCoverRatio().begin()->id, ids.back());  // sorted: the smallest id first
}

}  // namespace
}  // namespace tavonuma
