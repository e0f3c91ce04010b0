// An element settled ahead of its first block (Filter::settleBypassed) gives the samples of a new element, bit for
// bit, whatever its first blocks do: bypassed, processed, after a key, at another rate or over blocks of another
// length. And its first bypassed block does no more than a later one: the occlusion hands its input on, the near
// field publishes again the silence it made ahead.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "block_source.h"
#include "effect_rig.h"
#include "effects/nearfield.h"
#include "effects/occlusion.h"

namespace tolv::effects {
namespace {

using basic::FilterNode;
using basic::Frame;
using testing::noise;

constexpr uint32_t kRate = 16000;
constexpr size_t kLength = 64;

template <typename T>
void setKey(FilterNode& fx, const std::string& key, T value) {
    fx.setParam(key, &value, sizeof value);
}

struct Element {
    const char* name;
    std::function<std::shared_ptr<FilterNode>()> make;
    // Two sets of keys, as a stage sets them for a processed block.
    std::function<void(FilterNode&)> keys[2];
    // What a bypassed block past the first publishes: the input frame itself (else a silent frame of its own).
    bool passesInputOn;
};

const Element kElements[] = {
    {"Occlusion",
     [] { return std::make_shared<Occlusion>("fx"); },
     {[](FilterNode& fx) {
          setKey(fx, "absorb", 0.0f);
          setKey(fx, "drywet", 0.7f);
          setKey(fx, "hsf_gain", -20.0f);
          setKey(fx, "hsf_freq", 1500.0f);
          setKey(fx, "hsf_q", 0.7f);
          setKey(fx, "lpf_freq", 4000.0f);
          setKey(fx, "lpf_q", 0.7f);
          setKey(fx, "lf_gain", 0.5f);
      },
      [](FilterNode& fx) {
          setKey(fx, "absorb", 1.0f);
          setKey(fx, "free_gain", 0.4f);
      }},
     true},
    {"Nearfield",
     [] { return std::make_shared<Nearfield>("fx"); },
     {[](FilterNode& fx) {
          setKey(fx, "left_gain", 0.8f);
          setKey(fx, "right_gain", 0.3f);
      },
      [](FilterNode& fx) {
          setKey(fx, "left_gain", 0.1f);
          setKey(fx, "right_gain", 0.9f);
      }},
     false},
};

// One block: bypassed or processed, the keys set before it (0: none), its length, and a rate set before it (0:
// none).
struct Block {
    bool bypass;
    int keys = 0;
    size_t length = kLength;
    uint32_t rate = 0;
};

struct FirstBlocks {
    const char* what;
    std::vector<Block> blocks;
};

const FirstBlocks kFirstBlocks[] = {
    {"bypassed, then processed, then bypassed", {{true}, {true}, {false, 1}, {false, 1}, {true}, {true}, {false, 1}}},
    {"processed from the first block", {{false, 1}, {false, 1}, {true}, {true}}},
    {"processed from the first block, no key set", {{false}, {false}, {true}, {false, 1}}},
    {"processed with the other keys from the first block", {{false, 2}, {false, 2}, {false, 1}, {true}}},
    {"a key set before a bypassed first block", {{true, 1}, {true}, {false, 1}}},
    {"a first block of another length", {{true, 0, kLength / 2}, {true}, {false, 1}}},
    {"another rate before the first block", {{true, 0, kLength, 2 * kRate}, {true}, {false, 1}}},
};

bool sameBits(const Frame& a, const Frame& b) {
    return a.getChannelCount() == b.getChannelCount() && a.getRaw().size() == b.getRaw().size() &&
           std::memcmp(a.getRaw().data(), b.getRaw().data(), a.getRaw().size() * sizeof(float)) == 0;
}

struct Driven {
    std::shared_ptr<tolv::testing::BlockSource> source = std::make_shared<tolv::testing::BlockSource>();
    std::shared_ptr<FilterNode> fx;

    Driven(const Element& element, bool settled) : fx(element.make()) {
        source->connect(fx);
        fx->setSampleRate(kRate);
        fx->prepareBlocks(kRate, kLength);
        if (settled) fx->settleBypassed(kRate, kLength);
    }
    std::shared_ptr<const Frame> run(const Element& element, const Block& block, unsigned seed) {
        if (block.rate != 0) fx->setSampleRate(block.rate);
        if (block.keys != 0) element.keys[block.keys - 1](*fx);
        source->push(noise(block.length, seed), 1, kRate);
        fx->setBypassed(block.bypass);
        return fx->process();
    }
};

TEST(SettleBypassed, ASettledElementSoundsBitForBitAsANewOneWhateverItsFirstBlocksDo) {
    for (const Element& element : kElements) {
        for (const FirstBlocks& first : kFirstBlocks) {
            SCOPED_TRACE(std::string(element.name) + ": " + first.what);
            Driven settled(element, true), fresh(element, false);
            for (size_t k = 0; k < first.blocks.size(); ++k) {
                const auto a = settled.run(element, first.blocks[k], static_cast<unsigned>(k + 1));
                const auto b = fresh.run(element, first.blocks[k], static_cast<unsigned>(k + 1));
                ASSERT_TRUE(a && b) << "block " << k;
                EXPECT_TRUE(sameBits(*a, *b)) << "block " << k;
            }
        }
    }
}

TEST(SettleBypassed, TheFirstBypassedBlockOfASettledElementDoesNoMoreThanALaterOne) {
    for (const Element& element : kElements) {
        SCOPED_TRACE(element.name);
        Driven settled(element, true);
        const auto ahead = settled.fx->outputFrame();
        const auto out = settled.run(element, {true}, 1);
        ASSERT_TRUE(out);
        if (element.passesInputOn) {
            EXPECT_EQ(out, settled.source->outputBuffer());
        } else {
            // Published ahead, and neither made nor written in the block.
            EXPECT_EQ(out, ahead);
            EXPECT_EQ(out->getRaw(), std::vector<float>(2 * kLength, 0.0f));
        }
    }
}

}  // namespace
}  // namespace tolv::effects
