/*
 * Checks the watermark stage from outside: how a host text is upper-cased and validated, when
 * audio must pass through bit-identical, and which chip the writer stands on after each block. Rig
 * wires a pool set to an OpenWatermarkEffect. setText pushes the text and the switch into the
 * listener, and block() runs one fresh noise block and reports whether the output equals the
 * input. OpenWatermarkEffect reads the writer element's code, chip and method parameters back.
 * chipSequence flattens a text's per-character codes so a test can predict the chip at index 4k
 * after k blocks.
 */
#include "Engine/renderer/watermark_effect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stage_rig.h"
#include "utility/watermark/database.h"

namespace tavonuma {
namespace {

using testing::frameOf;
using testing::noise;
using testing::Pools;
using tolv::proc::FrameMap;

// Exposes the path, so that a test can read the writer's text and current chip.
class OpenWatermarkEffect : public WatermarkEffect {
public:
    using WatermarkEffect::Base::getPath;

    // Reads back the text the writer element was last handed; tests expect an empty string
    // whenever no text was accepted.
    std::string code() {
        std::string text;
        getPath(0).getElement()->getParam("code", &text);
        return text;
    }
    // The writer's current chip as an integer; tests compare it with the flattened sequence cast
    // to int32_t.
    int32_t chip() {
        int32_t c = 0;
        getPath(0).getElement()->getParam("codeInt", &c);
        return c;
    }
    int32_t method() {
        // Starts at -1, not 0, so this initial value can never match the 0 that the text-change
        // test expects.
        int32_t m = -1;
        getPath(0).getElement()->getParam("method", &m);
        return m;
    }
};

std::vector<float> chipSequence(const std::string& text) {
    std::vector<float> seq;
    // Each character's codes are appended in text order, so entry n is the n-th chip of one full
    // pass; tests index it modulo its size because the writer repeats the text.
    for (const auto& code : utils::wm::getWatermarkCodes(text)) seq.insert(seq.end(), code.begin(), code.end());
    return seq;
}

// The listener, its text and switch, and 1024-sample blocks of stereo noise at 48 kHz: four watermark frames, so
// four chip positions, per block.
struct Rig {
    Pools pools;
    OpenWatermarkEffect stage;
    // Incremented before each block, so no two blocks get the same noise.
    uint32_t seed = 0;

    void setText(const std::string& text, bool enabled = true) {
        pools.listener().setWatermarkString(text);
        pools.listener().setState(WATERMARK_ENABLE, enabled);
    }
    // Runs a block; true when it came out bit-identical to what went in.
    bool block() {
        // 2 * 1024 interleaved samples: two channels of 1024 frames at amplitude 0.2.
        const auto x = noise(2 * 1024, ++seed, 0.2f);
        stage.process({{0, frameOf(2, 1024, x)}}, pools.get());
        // Exact vector comparison: a change to any single sample counts as marked.
        return stage.getOutput().at(0)->getRaw() == x;
    }
};

TEST(WatermarkEffect, UpperCasesAsciiLettersOnlyAndAcceptsDigitsAndLetters) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"ab12", "AB12", true},         {"Zz09", "ZZ09", true},       {"a-b", "A-B", false},
        {"a b", "A B", false},          {"stra\xc3\x9f" "e", "STRA\xc3\x9f" "E", false},
        {"\xe9t\xe9", "\xe9T\xe9", false}, {"", "", true},
    };
    for (const auto& [in, upper, valid] : cases) {
        std::string text = in;
        // The return value says whether the text is acceptable; the text is upper-cased in place
        // either way, so rejected inputs still show their ASCII letters raised while multi-byte
        // and Latin-1 bytes stay as they were.
        EXPECT_EQ(WatermarkEffect::toWatermarkText(text), valid) << in;
        EXPECT_EQ(text, upper) << in;
    }
}

TEST(WatermarkEffect, PassesTheAudioBitIdenticalWhileTheTextIsEmptyInvalidOrSwitchedOff) {
    struct Case {
        const char* name;
        std::string text;
        bool enabled;
        bool marked;
        std::string handedOn;
    };
    const std::vector<Case> cases = {
        {"lower-case text", "ab12", true, true, "AB12"},
        {"text with a dash", "a-b", true, false, ""},
        {"text with a blank", "a b", true, false, ""},
        {"non-ASCII letter", "\xc3\xa4" "b", true, false, ""},
        {"empty text", "", true, false, ""},
        {"switched off", "AB12", false, false, ""},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.setText(c.text, c.enabled);
        bool identical = true;
        // block() comes first in the && so every block still runs after one has already changed;
        // 16 blocks are 64 frames.
        for (int k = 0; k < 16; ++k) identical = rig.block() && identical;  // past the writer's first 40 frames
        EXPECT_EQ(identical, !c.marked) << c.name;
        // Only the accepted case hands on its upper-cased text; rejected, empty or switched-off
        // texts hand on an empty string.
        EXPECT_EQ(rig.stage.getWatermarkString(), c.handedOn) << c.name;
        EXPECT_EQ(rig.stage.code(), c.handedOn) << c.name;
    }
}

TEST(WatermarkEffect, ATextTooLongToBeConfirmedSurelyAtTheRateIsRefusedAndTheAudioPassesUntouched) {
    // At 48 kHz recordings carry texts of 11 characters surely (maxTextLengthAt); 12 are refused.
    const std::string longest = "ABCDEFGHIJK";
    const auto identicalOver16Blocks = [](Rig& rig) {  // past the writer's first 40 frames
        bool identical = true;
        for (int k = 0; k < 16; ++k) identical = rig.block() && identical;
        return identical;
    };
    Rig refused;
    refused.setText(longest + "0");
    // A 12-character text leaves every block identical, is recorded as refused, and 11 is reported
    // as the longest allowed.
    EXPECT_TRUE(identicalOver16Blocks(refused));
    EXPECT_EQ(refused.stage.refusedTextLength(), 12u);
    EXPECT_EQ(refused.stage.longestTextLength(), 11u);
    EXPECT_EQ(refused.stage.getWatermarkString(), "");
    // Dropping to 11 characters clears the refusal and the mark starts.
    refused.setText(longest);
    EXPECT_FALSE(identicalOver16Blocks(refused));
    EXPECT_EQ(refused.stage.refusedTextLength(), 0u);
    EXPECT_EQ(refused.stage.code(), longest);
}

TEST(WatermarkEffect, WithoutListenerTheAudioPassesUntouched) {
    Rig rig;
    // setText is never called, so the listener holds no text and no switch.
    for (int k = 0; k < 12; ++k) EXPECT_TRUE(rig.block()) << k;
}

TEST(WatermarkEffect, ATextInLowerCaseKeepsItsPositionFromBlockToBlock) {
    Rig rig;
    rig.setText("ab12");
    const auto seq = chipSequence("AB12");
    for (size_t k = 1; k <= 80; ++k) {
        rig.block();
        // Four chips per block: after block k the writer stands at 4k modulo the sequence length,
        // so block 1 ends at index 4; the lower-case input yields the same sequence as "AB12".
        ASSERT_EQ(rig.stage.chip(), static_cast<int32_t>(seq[(4 * k) % seq.size()])) << k;
    }
    EXPECT_EQ(rig.stage.code(), "AB12");
}

TEST(WatermarkEffect, ReenablingTheSameTextContinuesWhereItStopped) {
    Rig rig;
    rig.setText("AB12");
    // 10 blocks of 4 chips leave the position at 40.
    for (int k = 0; k < 10; ++k) rig.block();  // position 40
    rig.setText("AB12", false);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(rig.block());  // nothing advances
    // Lower case upper-cases to the same text, so this counts as the same text and not as a
    // change.
    rig.setText("ab12", true);
    const auto seq = chipSequence("AB12");
    for (size_t k = 0; k < 20; ++k) {
        rig.block();
        // The first block after re-enabling stands at 40 + 4 = 44, then 48, and so on, exactly as
        // if the three switched-off blocks had never run.
        ASSERT_EQ(rig.stage.chip(), static_cast<int32_t>(seq[(40 + 4 * (k + 1)) % seq.size()])) << k;
    }
}

TEST(WatermarkEffect, DestroyingAnObjectLeavesTheMarkRunning) {
    Rig rig;
    rig.setText("AB12");
    const auto seq = chipSequence("AB12");
    for (size_t k = 1; k <= 20; ++k) {
        // Releasing object 0 and a new id before every block must neither reset nor move the
        // writer's position.
        rig.stage.release(0);
        rig.stage.release(static_cast<int>(k));
        rig.block();
        ASSERT_EQ(rig.stage.chip(), static_cast<int32_t>(seq[(4 * k) % seq.size()])) << k;
    }
}

TEST(WatermarkEffect, ATextChangedMidStreamStartsAtItsFirstChip) {
    // Shorter to longer, longer to shorter, and equal length differing only in the last character.
    const std::vector<std::pair<std::string, std::string>> cases = {{"ABCDEFGHIJ", "A1"}, {"A1", "ABCDEFGHIJ"},
                                                                     {"ABCDEFGHIJ", "ABCDEFGHIK"}};
    for (const auto& [before, after] : cases) {
        Rig rig;
        rig.setText(before);
        for (int k = 0; k < 77; ++k) rig.block();  // well into the first pass of either text
        rig.setText(after);
        const auto seq = chipSequence(after);
        for (size_t k = 0; k < 100; ++k) {
            ASSERT_NO_THROW(rig.block());
            if (k == 0) {
                // The writer reports method 0 in the block the new text arrives.
                EXPECT_EQ(rig.stage.method(), 0) << before << " -> " << after;
            }
            // Block k after the change stands at 4(k + 1): the first block already puts the new
            // text at index 4, not where the old text left off.
            ASSERT_EQ(rig.stage.chip(), static_cast<int32_t>(seq[(4 * (k + 1)) % seq.size()]))
                << before << " -> " << after << ", block " << k;
        }
        EXPECT_EQ(rig.stage.code(), after);
    }
}

}  // namespace
}  // namespace tavonuma
