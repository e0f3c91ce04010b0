/*
 * Checks the state bits and stored values of the four meta kinds on their own, with no engine. A
 * state index at or past a kind's count is dropped on write and reads false. Each setState moves
 * the current bit into the last one, so a change shows only at the call that made it. New metas
 * start at fixed defaults, and reset clears values and state bits while some settings survive it.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "Engine/meta/listener_meta.h"
#include "Engine/meta/occluder_meta.h"
#include "Engine/meta/room_meta.h"
#include "Engine/meta/source_meta.h"

namespace tavonuma {
namespace {

// Writes index `count`, one past the kind's last state, and checks that nothing changed at any
// index from 0 to count. It then writes count - 1 to show the last valid bit works while `count`
// still reads false. Needs count >= 1, since count - 1 is unsigned.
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
    // Each setState first copies the current bit into the last bit. So true after false is a
    // change, true after true is not, and false after true is a change again with last still true.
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
    source.setAllOccEnable(2);
    source.setSourceGain(-3.0f);
    source.setState(SPATIALIZER_ENABLE, true);
    // After reset the source gain is 0 rather than the new-object -96, and the cover ratio is 0
    // rather than 1. Sample rate, ambi order and the all-occluder enable keep the values set
    // above.
    source.reset();
    EXPECT_EQ(source.getSourceGain(), 0.0f);
    EXPECT_EQ(source.getOccQ()[0], 1.0f);
    EXPECT_EQ(source.getOccFxCR(), 0.0f);
    EXPECT_FALSE(source.getCurrentState(SPATIALIZER_ENABLE));
    EXPECT_EQ(source.getSampleRate(), 44100u);
    EXPECT_EQ(source.getAmbiOrder(), 1u);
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

}  // namespace
}  // namespace tavonuma
