#pragma once
// The state bits every meta carries: the current set and, per bit, its value at the previous hand-over, so a stage
// can tell whether a feature was switched since then. Every hand-over sets every bit once (the audio side reads
// each object's record without waiting, so none is ever skipped): a switch reads as a change in the one block that
// takes it over, and in no later one.
#include <bitset>
#include <cstddef>
#include <cstdint>

#include "proc/meta_pool.h"

namespace tavonuma {

enum SourceState : uint32_t {
    SPATIALIZER_ENABLE = 0,
    SOUND_DECAY_ENABLE = 1,
    OCCLUSION_ENABLE = 2,
    SOURCE_ROOM_ENABLE = 3,
    SOURCE_INSIDE_ROOM = 4,
    SOURCE_IS_VIRTUAL = 5,
    SOURCE_DIRECTIVITY_ENABLE = 6,
    NEARFIELD_ENABLE = 7,
    SOURCE_STATE_NUM = 8,
};

enum RoomState : uint32_t { ROOM_ENABLE = 0, LISTENER_ROOM = 1, ROOM_STATE_NUM = 2 };

enum OccluderState : uint32_t { OCC_ENABLE = 0, OCC_STATE_NUM = 1 };

enum ListenerState : uint32_t {
    LISTENER_DRC_ENABLE = 0,
    WATERMARK_ENABLE = 1,
    LISTENER_IN_ROOM = 2,
    LISTENER_STATE_NUM = 3,
};

template <size_t StateCount>
class StateMeta : public tolv::proc::Meta {
public:
    // Saves the bit's current value as its last value, then sets it; a state outside the set is ignored. Called once
    // per bit and hand-over.
    void setState(uint32_t state, bool on) {
        if (state >= StateCount) return;
        lastState_[state] = currentState_[state];
        currentState_[state] = on;
    }
    bool getCurrentState(uint32_t state) const override { return state < StateCount && currentState_[state]; }
    bool getLastState(uint32_t state) const override { return state < StateCount && lastState_[state]; }
    bool isStateChanged(uint32_t state) const override {
        return state < StateCount && currentState_[state] != lastState_[state];
    }

protected:
    void clearStates() {
        currentState_.reset();
        lastState_.reset();
    }

    std::bitset<StateCount> currentState_;
    std::bitset<StateCount> lastState_;
};

}  // namespace tavonuma
