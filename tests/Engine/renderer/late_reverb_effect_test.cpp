#include "Engine/renderer/late_reverb_effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Engine/renderer/reverb_on_effect.h"
#include "Engine/renderer/reverb_on_mixer_effect.h"
#include "engine_api/general/material.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using testing::frameOf;
using testing::noise;
using testing::Pools;
using testing::rms;

// Exposes what the reverb path produced in the last block.
class OpenLateReverb : public LateReverbEffect {
public:
    const tolv::proc::FrameMap& pathOutputs() const { return outputs_; }
    // Whether the reverb of the send mix (key 0) runs, rather than being bypassed.
    bool reverbRuns() { return hasPath(0) && !getPath(0).isBypassed(); }
};

// The reverb branch as the chain runs it: room membership and sends, send mixer, late reverb. Each block first
// re-states the state bits as the engine's hand-over does (the room's enable, the listener's room and in-room marks
// back to the records' 0, the source's reverb switch).
struct ReverbBranch {
    explicit ReverbBranch(size_t length = 512, float reverbDb = 0.0f, uint32_t preset = 0) : length(length) {
        mixer = std::make_shared<ReverbOnMixerEffect>(48000, length, 2);
        mixer->addRenderer(reverbOn);
        pools.placeListener({0, 0, 0});
        auto& room = pools.room(0, {0, 0, 0}, {10, 3, 8});
        room.setReverbLevel(reverbDb);
        room.setRoomPreset(preset);
        pools.source(1, {1, 0, 1}, true, true);
    }

    tolv::proc::FrameMap block(const std::vector<float>& samples) {
        if (auto room = pools.rooms->get(0)) {
            room->setState(ROOM_ENABLE, roomEnabled);
            if (handOverClearsMark) room->setState(LISTENER_ROOM, false);
        }
        pools.listener().setState(LISTENER_IN_ROOM, false);
        if (auto source = pools.sources->get(1)) {
            source->setState(SOURCE_ROOM_ENABLE, sourceReverb);
            source->setState(SOURCE_INSIDE_ROOM, false);
        }
        tolv::proc::FrameMap in;
        if (sourceSounds) in.emplace(1, frameOf(1, length, samples));
        reverbOn->process(in, pools.get());
        mixer->process({}, pools.get());
        late.process(mixer->getOutput(), pools.get());
        return late.getOutput();
    }
    std::vector<float> noiseBlock() { return noise(length, ++seed, 0.3f); }
    std::vector<float> silence() const { return std::vector<float>(length, 0.0f); }

    size_t length;
    Pools pools;
    std::shared_ptr<ReverbOnEffect> reverbOn = std::make_shared<ReverbOnEffect>();
    std::shared_ptr<ReverbOnMixerEffect> mixer;
    OpenLateReverb late;
    bool roomEnabled = true;
    bool sourceReverb = true;
    bool handOverClearsMark = true;
    bool sourceSounds = true;  // false: the source has no frame (set aside or destroyed)
    uint32_t seed = 0;
};

// Left block of a late-reverb output, after checking that the right block is the same.
std::vector<float> reverbOf(const tolv::proc::FrameMap& out, size_t length) {
    if (out.empty()) return {};
    const auto& raw = out.at(0)->getRaw();
    EXPECT_EQ(raw.size(), 2 * length);
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(length),
                           raw.begin() + static_cast<std::ptrdiff_t>(length)));
    return {raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(length)};
}

struct EndingCase {
    const char* name;
    std::function<void(ReverbBranch&)> end;
    bool publishesAfterwards;  // a frame of silence (the room is still the listener's) or nothing
};

TEST(LateReverbEffect, WhateverEndsTheReverbItFadesOutOverOneBlock) {
    const std::vector<EndingCase> cases = {
        {"the listener leaves the room", [](ReverbBranch& b) { b.pools.placeListener({30, 0, 0}); }, false},
        {"the room is disabled", [](ReverbBranch& b) { b.roomEnabled = false; }, false},
        {"the room is disabled and keeps its listener mark",
         [](ReverbBranch& b) {
             b.roomEnabled = false;
             b.handOverClearsMark = false;
         },
         true},
        {"the room is destroyed", [](ReverbBranch& b) { b.pools.rooms->removeMeta(0); }, false},
    };
    for (const auto& c : cases) {
        ReverbBranch branch;
        const size_t n = branch.length;
        std::vector<float> last;
        for (int k = 0; k < 8; ++k) last = reverbOf(branch.block(branch.noiseBlock()), n);
        ASSERT_GT(rms(last.data(), n), 1e-3) << c.name;

        c.end(branch);
        const auto fade = reverbOf(branch.block(branch.silence()), n);
        ASSERT_EQ(fade.size(), n) << c.name;
        const double head = rms(fade.data(), n / 4);
        const double tail = rms(fade.data() + 3 * n / 4, n / 4);
        EXPECT_GT(head, 1e-3) << c.name;
        EXPECT_GT(head, 3.0 * tail) << c.name;
        EXPECT_LT(std::fabs(fade.back()), 1e-5) << c.name;

        const auto after = branch.block(branch.silence());
        EXPECT_EQ(!after.empty(), c.publishesAfterwards) << c.name;
        for (float v : reverbOf(after, n)) ASSERT_EQ(v, 0.0f) << c.name;
    }
}

TEST(LateReverbEffect, WhenTheLastSourceStopsSendingTheTailRingsOnAsIfItSentSilence) {
    // The reference: the source stays and sends silence. Whatever else ends the last send, the room's tail is the
    // same, sample for sample, and still sounding blocks later.
    const std::vector<std::pair<const char*, std::function<void(ReverbBranch&)>>> endings = {
        {"the source's reverb is switched off", [](ReverbBranch& b) { b.sourceReverb = false; }},
        {"the source leaves the room",
         [](ReverbBranch& b) {
             const float p[3] = {40, 0, 0};
             b.pools.sources->get(1)->setSourcePos(p);
         }},
        {"the source stops sounding (set aside or destroyed)", [](ReverbBranch& b) { b.sourceSounds = false; }},
    };
    for (const auto& [name, end] : endings) {
        ReverbBranch reference;
        ReverbBranch branch;
        for (int k = 0; k < 8; ++k) {
            reference.block(reference.noiseBlock());
            branch.block(branch.noiseBlock());
        }
        end(branch);
        for (int k = 0; k < 12; ++k) {
            const auto expected = reverbOf(reference.block(reference.silence()), reference.length);
            const auto got = reverbOf(branch.block(branch.silence()), branch.length);
            ASSERT_EQ(got, expected) << name << ", block " << k;
            if (k == 11) {
                EXPECT_GT(rms(got.data(), got.size()), 1e-4) << name;
            }
        }
    }
}

TEST(LateReverbEffect, AfterTheLastSendTheReverbGoesOffOnceItsTailHasStayedInaudibleForASecond) {
    ReverbBranch branch;
    for (int k = 0; k < 8; ++k) branch.block(branch.noiseBlock());
    branch.sourceSounds = false;
    const size_t second = 48000 / branch.length + 1;
    size_t quietFor = 0;
    size_t blocks = 0;
    while (branch.late.reverbRuns() && blocks < 60 * second) {
        const auto out = reverbOf(branch.block(branch.silence()), branch.length);
        const bool quiet = std::all_of(out.begin(), out.end(), [](float x) { return std::fabs(x) < 1e-6f; });
        quietFor = quiet ? quietFor + 1 : 0;
        ++blocks;
        // While it can still be heard it runs on.
        if (!quiet) {
            ASSERT_TRUE(branch.late.reverbRuns()) << "block " << blocks;
        }
    }
    EXPECT_FALSE(branch.late.reverbRuns());
    EXPECT_GE(quietFor + 1, second - 1) << "off after " << blocks << " blocks";
    EXPECT_LE(quietFor, second + 1) << "off after " << blocks << " blocks";
    // A send that starts again turns it on.
    branch.sourceSounds = true;
    branch.block(branch.noiseBlock());
    EXPECT_TRUE(branch.late.reverbRuns());
}

TEST(ReverbOnEffect, ASendThatStartsOrEndsWhileItsSourceSoundsRampsOverOneBlock) {
    ReverbBranch branch(8);
    const std::vector<float> ones(8, 1.0f);
    const auto sendOf = [&] {
        const auto& sends = branch.reverbOn->getOutput();
        return sends.empty() ? std::vector<float>{} : sends.at(1)->getRaw();
    };
    const std::vector<float> up = {0, 1 / 7.f, 2 / 7.f, 3 / 7.f, 4 / 7.f, 5 / 7.f, 6 / 7.f, 1};
    const std::vector<float> down(up.rbegin(), up.rend());
    const auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            if (std::fabs(a[i] - b[i]) > 1e-6f) return false;
        }
        return true;
    };
    branch.block(ones);
    EXPECT_TRUE(near(sendOf(), up)) << "a new send";
    branch.block(ones);
    EXPECT_EQ(sendOf(), ones) << "a steady send";
    branch.sourceReverb = false;
    branch.block(ones);
    EXPECT_TRUE(near(sendOf(), down)) << "reverb switched off";
    branch.block(ones);
    EXPECT_TRUE(sendOf().empty()) << "after the ramp";
    branch.sourceReverb = true;
    branch.block(ones);
    EXPECT_TRUE(near(sendOf(), up)) << "reverb switched on again";
    branch.sourceSounds = false;
    branch.block(ones);
    EXPECT_TRUE(sendOf().empty()) << "set aside";
    EXPECT_FALSE(branch.pools.sources->get(1)->getCurrentState(SOURCE_INSIDE_ROOM)) << "set aside";
    branch.sourceSounds = true;
    branch.block(ones);
    EXPECT_TRUE(near(sendOf(), up)) << "sounding again";
}

TEST(LateReverbEffect, AStartingReverbRampsItsSendInSoNoStepComesBackFromTheCombs) {
    // A constant send, the hardest onset there is. Its start would return from every comb, blocks after the
    // output's own fade-in, as a step; ramped in, the output moves by no more than a one-block ramp allows.
    constexpr size_t n = 256;
    ReverbBranch branch(n);
    std::vector<float> out;
    for (int k = 0; k < 16; ++k) {  // past the longest comb and allpass delays
        const auto block = reverbOf(branch.block(std::vector<float>(n, 0.3f)), n);
        out.insert(out.end(), block.begin(), block.end());
    }
    ASSERT_EQ(out.size(), 16 * n);
    float peak = 0.0f, step = 0.0f;
    for (size_t i = 1; i < out.size(); ++i) {
        peak = std::max(peak, std::fabs(out[i]));
        step = std::max(step, std::fabs(out[i] - out[i - 1]));
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(step, peak * 2.0f / (n - 1));
}

TEST(LateReverbEffect, MadeReadyForTheEngineBlocksAheadItRendersWhatAStageThatWasNotRenders) {
    // setBlockShape takes the reverb's path and gives it, ahead of the first block, its rate (the delay lines'
    // lengths), its order and its frames: what its first blocks would otherwise do at their start. Through a
    // first send, a stretch in which the listener is out of the room (a fade out, then the reverb bypassed, its
    // lines still fed) and a return (a fade in, the history cleared), the output is the same, bit for bit.
    for (size_t n : {256u, 4096u}) {
        SCOPED_TRACE(n);
        ReverbBranch ready(n), plain(n);
        ready.late.setBlockShape(48000, n);
        for (int k = 0; k < 12; ++k) {
            const bool out = k >= 4 && k < 7;
            for (ReverbBranch* b : {&ready, &plain}) b->pools.placeListener({out ? 20.0f : 0.0f, 0, 0});
            const auto samples = ready.noiseBlock();
            const auto expected = plain.block(samples);
            const auto got = ready.block(samples);
            ASSERT_EQ(got.size(), expected.size()) << "block " << k;
            if (got.empty()) continue;
            EXPECT_EQ(got.at(0)->getRaw(), expected.at(0)->getRaw()) << "block " << k;
        }
        EXPECT_TRUE(ready.late.reverbRuns());
    }
}

TEST(LateReverbEffect, ListenerLeavingTheRoomStillFeedsTheReverbOneChannel) {
    // The send mix holds a left and a right block; running it through the mono reverb as it is would write two
    // blocks into frames of one (a heap overflow the sanitizer build would report here).
    ReverbBranch branch(256);
    for (int k = 0; k < 6; ++k) branch.block(branch.noiseBlock());
    branch.pools.placeListener({0, 0, 50});
    for (int k = 0; k < 3; ++k) {
        EXPECT_NO_THROW(branch.block(branch.noiseBlock()));
        ASSERT_EQ(branch.late.pathOutputs().size(), 1u);
        const auto& wet = branch.late.pathOutputs().begin()->second;
        EXPECT_EQ(wet->getChannelCount(), 1u);
        EXPECT_EQ(wet->getRaw().size(), 256u);
    }
}

TEST(LateReverbEffect, ReverbLevelScalesTheOutput) {
    ReverbBranch unity(512, 0.0f);
    ReverbBranch quiet(512, -20.0f);
    for (int k = 0; k < 10; ++k) {
        const auto x = unity.noiseBlock();
        const auto a = reverbOf(unity.block(x), 512);
        const auto b = reverbOf(quiet.block(x), 512);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(b[i], 0.1f * a[i], 1e-6f + 1e-4f * std::fabs(a[i])) << k;
    }
    EXPECT_GT(rms(reverbOf(unity.late.getOutput(), 512).data(), 512), 1e-3);
}

TEST(LateReverbEffect, DestroyingAnObjectLeavesTheReverbRunning) {
    ReverbBranch plain;
    ReverbBranch released;
    for (int k = 0; k < 10; ++k) {
        const auto x = plain.noiseBlock();
        released.late.release(0);
        released.late.release(1);
        ASSERT_EQ(plain.block(x).at(0)->getRaw(), released.block(x).at(0)->getRaw()) << k;
    }
}

TEST(LateReverbEffect, PresetWithoutATablePlaysAsGeneric) {
    ReverbBranch generic(512, 0.0f, 0);
    ReverbBranch unknown(512, 0.0f, 77);
    for (int k = 0; k < 10; ++k) {
        const auto x = generic.noiseBlock();
        tolv::proc::FrameMap a;
        tolv::proc::FrameMap b;
        ASSERT_NO_THROW(a = generic.block(x));
        ASSERT_NO_THROW(b = unknown.block(x));
        ASSERT_EQ(a.at(0)->getRaw(), b.at(0)->getRaw()) << k;
    }
}

// Blocks after the end of a burst until the reverb has fallen 40 dB below its level at the end of the burst.
int decayBlocks(std::array<uint32_t, 6> walls) {
    ReverbBranch branch(1024, 0.0f, 5);
    const auto room = branch.pools.rooms->get(0);
    if (!room) return 0;
    uint32_t m[6];
    std::copy(walls.begin(), walls.end(), m);
    room->setMaterial(m);
    for (int k = 0; k < 6; ++k) branch.block(branch.noiseBlock());
    const double level = rms(reverbOf(branch.late.getOutput(), 1024).data(), 1024);
    for (int k = 1; k < 200; ++k) {
        const auto y = reverbOf(branch.block(branch.silence()), 1024);
        if (rms(y.data(), y.size()) < level * 0.01) return k;
    }
    return 200;
}

TEST(LateReverbEffect, HarderWallsRingLonger) {
    const int marble = decayBlocks({MARBLE, MARBLE, MARBLE, MARBLE, MARBLE, MARBLE});
    const int concrete = decayBlocks({CONCRETE, CONCRETE, CONCRETE, CONCRETE, CONCRETE, CONCRETE});
    const int cotton = decayBlocks({COTTON__WOOD, COTTON__WOOD, COTTON__WOOD, COTTON__WOOD, COTTON__WOOD, COTTON__WOOD});
    EXPECT_GT(marble, concrete);
    EXPECT_GE(concrete, cotton);
    EXPECT_GT(marble, 2 * cotton);
}

}  // namespace
}  // namespace tavonuma
