// The ambisonic mixer publishing the sum the encoder stage made as it wrote each frame: the same bits as the sum
// the mixer makes from the frames, block after block, whatever the sources do.
#include "Engine/renderer/encoded_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/renderer/ambi_encoder_effect_rvb_off.h"
#include "Engine/renderer/mixer_effect_rvb_off.h"
#include "engine_api/general/tavonuma_props.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using testing::frameOf;
using testing::noise;
using testing::Pools;
using tolv::proc::FrameMap;

// An encoder stage and the mixer after it, the mixer taking the encoder stage's sum or making its own.
struct Pair {
    explicit Pair(bool summed) {
        if (!summed) return;
        auto sum = std::make_shared<EncodedSum>();
        encoder.handSumsTo(sum);
        encoder.sumFrom(0);  // the small blocks here are summed too
        mixer.takeSumsFrom(sum);
    }
    void process(const FrameMap& frames, const void* pools) {
        encoder.process(frames, pools);
        mixer.process(encoder.getOutput(), pools);
    }
    AmbiEncoderEffectRvbOff encoder;
    MixerEffectRvbOff mixer;
};

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// One source through the blocks, one letter per block.
struct SourcePlan {
    int id;
    std::string spatializer;  // '1' on, '0' off
    std::string room;         // '1' sent to the room, '0' not
    std::string frame;        // '+' a frame of the block's length, '-' none, 'h' a frame of half that length
    bool hasMeta = true;
    bool positioned = true;
};

struct SumCase {
    const char* name;
    size_t length;
    std::vector<SourcePlan> sources;
};

// Runs `sources` through both pairs block by block, each block by `run`; returns how many blocks the summed mixer
// took the encoder stage's sum in, after checking that both mixers published the same bits in every block.
size_t runBoth(const SumCase& c, const std::function<void(Pair&, const FrameMap&, const void*)>& run) {
    Pools pools;
    pools.placeListener({0, 0, 0});
    Pair summed(true);
    Pair plain(false);
    size_t taken = 0;
    const size_t blocks = c.sources.front().frame.size();
    for (size_t b = 0; b < blocks; ++b) {
        FrameMap frames;
        for (const auto& s : c.sources) {
            if (s.hasMeta) {
                // Every source moves every block.
                const float angle = 0.7f * static_cast<float>(b) + static_cast<float>(s.id);
                const std::array<float, 3> at{2.0f * std::sin(angle), 0.3f * static_cast<float>(s.id % 3),
                                              2.0f * std::cos(angle)};
                auto& meta = pools.source(s.id, s.positioned ? at : std::array<float, 3>{testing::kUnset,
                                                                                       testing::kUnset,
                                                                                       testing::kUnset});
                meta.setState(SPATIALIZER_ENABLE, s.spatializer[b] == '1');
                meta.setState(SOURCE_ROOM_ENABLE, s.room[b] == '1');
            }
            if (s.frame[b] == '-') continue;
            const size_t n = s.frame[b] == 'h' ? (c.length + 1) / 2 : c.length;
            frames[s.id] = frameOf(1, n, noise(n, static_cast<uint32_t>(100 * b) + static_cast<uint32_t>(s.id)));
        }
        run(summed, frames, pools.get());
        run(plain, frames, pools.get());
        EXPECT_FALSE(plain.mixer.tookEncodedSum());
        const auto& a = summed.mixer.getOutput();
        const auto& e = plain.mixer.getOutput();
        EXPECT_EQ(a.size(), e.size()) << c.name << " block " << b;
        if (a.count(0) != 0 && e.count(0) != 0) {
            EXPECT_TRUE(sameBits(a.at(0)->getRaw(), e.at(0)->getRaw())) << c.name << " block " << b;
            EXPECT_EQ(a.at(0)->getChannelCount(), e.at(0)->getChannelCount()) << c.name << " block " << b;
        }
        if (summed.mixer.tookEncodedSum()) ++taken;
    }
    return taken;
}

void encodeThenMix(Pair& pair, const FrameMap& frames, const void* pools) { pair.process(frames, pools); }

TEST(EncodedSum, MixerTakesTheEncoderStagesSumAndItHasTheBitsOfItsOwn) {
    const std::vector<SumCase> cases = {
        {"spatialised sources",
         256,
         {{1, "11111", "00000", "+++++"}, {4, "11111", "00000", "+++++"}, {9, "11111", "11111", "+++++"}}},
        {"a source switched off and on again mid-way",
         256,
         {{1, "11111", "00000", "+++++"}, {2, "11001", "00000", "+++++"}, {3, "00111", "00000", "+++++"}}},
        {"sources not spatialised but sent to the room",
         64,
         {{1, "11111", "00000", "+++++"}, {2, "00000", "11001", "+++++"}, {3, "00000", "11111", "+++++"},
          {5, "11111", "00000", "+++++"}}},
        {"missing frames, a source without a meta and one without a position",
         64,
         {{1, "11111", "00000", "++-++"}, {2, "11111", "00000", "+-+-+"}, {3, "11111", "00000", "+++++", false},
          {4, "11111", "00000", "+++++", true, false}, {6, "11111", "00000", "-++++"}}},
        {"frames of another length, the first one's among them",
         30,
         {{1, "11111", "00000", "+h+++"}, {2, "11111", "00000", "++h++"}, {3, "10111", "00000", "+++h+"}}},
        {"blocks of one sample with switches",
         1,
         {{1, "11011", "00000", "+++++"}, {2, "01101", "00000", "+++++"}, {3, "11111", "00000", "+++++"}}},
        {"blocks whose length is no multiple of four", 13,
         {{1, "11011", "00000", "+++++"}, {2, "11111", "00000", "+++++"}}},
    };
    for (const auto& c : cases) {
        const size_t blocks = c.sources.front().frame.size();
        EXPECT_EQ(runBoth(c, encodeThenMix), blocks) << c.name << ": the encoder stage's sum was left unused";
    }
}

// The mixer makes the sum itself when the frames it is given are not the ones the encoder stage summed, or the
// additions it would make differ from the encoder stage's.
TEST(EncodedSum, MixerMakesItsOwnSumWhenTheEncoderStagesSumIsNotTheOneItWouldMake) {
    const SumCase scene = {"", 64,
                           {{1, "1111", "0000", "++++"}, {2, "1101", "0000", "++++"}, {3, "1111", "0000", "++++"}}};
    struct Fallback {
        const char* name;
        size_t taken;  // blocks in which the mixer still takes the sum
        std::function<void(Pair&, const FrameMap&, const void*)> run;
    };
    const std::vector<Fallback> fallbacks = {
        {"frames equal to the encoded ones but other objects", 0,
         [](Pair& pair, const FrameMap& frames, const void* pools) {
             pair.encoder.process(frames, pools);
             FrameMap copies;
             for (const auto& [id, frame] : pair.encoder.getOutput())
                 copies[id] = frameOf(frame->getChannelCount(), frame->getBufferLength(), frame->getRaw());
             pair.mixer.process(copies, pools);
         }},
        {"the encoder stage bypassed", 0,
         [](Pair& pair, const FrameMap& frames, const void* pools) {
             pair.encoder.setBypassed(true);
             pair.process(frames, pools);
         }},
        {"the mixer's memory of a switch lost", 1,
         [](Pair& pair, const FrameMap& frames, const void* pools) {
             // After the first block, in which both fade every source in, the mixer fades source 3 in again
             // while the encoder stage adds it whole.
             if (!pair.mixer.getOutput().empty()) pair.mixer.release(3);
             pair.process(frames, pools);
         }},
        {"frames that together stay in the core's cache", 0,
         [](Pair& pair, const FrameMap& frames, const void* pools) {
             pair.encoder.sumFrom(AmbiEncoderEffectRvbOff::kSumWhileEncodingBytes);
             pair.process(frames, pools);
         }},
        {"the mixer run twice on one encoded block", 0,
         [](Pair& pair, const FrameMap& frames, const void* pools) {
             pair.process(frames, pools);
             pair.mixer.process(pair.encoder.getOutput(), pools);
         }},
    };
    for (const auto& f : fallbacks) {
        SumCase c = scene;
        c.name = f.name;
        EXPECT_EQ(runBoth(c, f.run), f.taken) << f.name;
    }
}

}  // namespace
}  // namespace tavonuma
