#pragma once
// The per-rate table of the watermark signal format and the limits that follow from it, the one definition shared
// by the writer (the engine's watermark filter) and the reader (the decoder library): both build their own lookups
// from FRAME_LENGTH_BY_RATE, so the two cannot drift apart.
#include <array>
#include <cstddef>
#include <cstdint>

#include "utility/watermark/database.h"

namespace tolv::util::wm {

struct RateFrameLength {
    uint32_t rate;         // Hz
    uint32_t frameLength;  // samples per watermark frame, one chip each; also the DCT size
};

// The supported sampling rates in ascending order, each with its watermark frame length.
inline constexpr std::array<RateFrameLength, 11> FRAME_LENGTH_BY_RATE = {{
    {8000, 32},
    {11025, 64},
    {16000, 64},
    {22050, 128},
    {24000, 128},
    {32000, 128},
    {44100, 256},
    {48000, 256},
    {88200, 512},
    {96000, 512},
    {192000, 1024},
}};

// The frame length at a rate; 0 for a rate outside the table.
constexpr uint32_t frameLengthAt(uint32_t rate) {
    for (const RateFrameLength& r : FRAME_LENGTH_BY_RATE) {
        if (r.rate == rate) return r.frameLength;
    }
    return 0;
}

// What a reader examines of a recording: an excerpt of READER_EXCERPT_SECONDS, read in whole blocks of
// READER_BLOCK_FRAMES frames, the block that starts at the excerpt's end included.
inline constexpr uint64_t READER_EXCERPT_SECONDS = 10;
inline constexpr uint64_t READER_BLOCK_FRAMES = 1024;

// The chips one alignment of the excerpt of a recording at `recordingRate` holds once the reader has converted it
// to `readRate`: the excerpt spans floor(seconds x S / block) + 1 blocks of S-rate frames, which become at most that
// duration times D samples at D, D / N(D) chips per second; the reader keeps the last frame in hand so that every
// alignment fits.
constexpr uint64_t excerptChips(const RateFrameLength& recordingRate, const RateFrameLength& readRate) {
    const uint64_t samples =
        (READER_EXCERPT_SECONDS * recordingRate.rate / READER_BLOCK_FRAMES + 1) * READER_BLOCK_FRAMES;
    return samples * readRate.rate / (static_cast<uint64_t>(recordingRate.rate) * readRate.frameLength) - 1;
}

// The most chips one alignment of the excerpt can hold, over every recording rate and every rate the reader
// converts the excerpt to.
constexpr uint64_t maxExcerptChips() {
    uint64_t most = 0;
    for (const RateFrameLength& s : FRAME_LENGTH_BY_RATE) {
        for (const RateFrameLength& d : FRAME_LENGTH_BY_RATE) {
            if (excerptChips(s, d) > most) most = excerptChips(s, d);
        }
    }
    return most;
}

// The longest text a reader can confirm in `chips` chips. The message of a text of L characters is M = 35 L chips,
// written once with each method in turn. The reader confirms a character in a copy of the message that ends at chip
// index `at` of its stream, only where at >= M - 1 (the copy starts inside the stream) and at < chips - M (a
// message length of stream still follows): so the stream must hold at least 2 M chips.
constexpr size_t textLengthConfirmableIn(uint64_t chips) {
    return static_cast<size_t>(chips / (2 * utils::wm::CODE_LENGTH));
}

// The longest text a reader can confirm in any recording: no longer text can ever be confirmed.
inline constexpr size_t MAX_WATERMARK_TEXT_LEN = textLengthConfirmableIn(maxExcerptChips());

// The longest text whose every character a reader confirms twice over in `chips` chips, whatever the stream's
// phase. Copies of the message end every M chips (one method after the other), and a character can be confirmed
// in a copy that ends in the window [M - 1, chips - M). With one copy per character in that window (chips >= 3 M - 1)
// a single copy spoilt by chip errors, or left unmarked where the programme pauses or falls quiet, loses the text;
// a window of 2 M (chips >= 4 M - 1) holds two copies of every character for any phase.
constexpr size_t textLengthSurelyConfirmableIn(uint64_t chips) {
    return static_cast<size_t>((chips + 1) / (4 * utils::wm::CODE_LENGTH));
}

struct RateTextLength {
    uint32_t rate;   // Hz
    size_t longest;  // characters
};

// The longest text a writer at each rate embeds: the length the engine's recordings at that rate carry surely,
// measured with tools/watermark_sweep (random texts rendered through the engine from speech with the pauses between
// its sentences, music-like material and noise, the reader's excerpt starting anywhere in the message): at this
// length at least 98 % of the texts are found on speech and noise, one character more falls short of it on speech
// or (8, 16 and 32 kHz) on music. Speech leaves many frames unmarked (pauses, quiet consonants), so two copies per
// character (textLengthSurelyConfirmableIn) are not enough by themselves; every entry lies within that bound.
inline constexpr std::array<RateTextLength, 11> LONGEST_TEXT_BY_RATE = {{
    {8000, 8},
    {11025, 10},
    {16000, 8},
    {22050, 10},
    {24000, 10},
    {32000, 8},
    {44100, 10},
    {48000, 11},
    {88200, 9},
    {96000, 11},
    {192000, 10},
}};

// The longest text a writer at `rate` embeds; 0 for a rate outside the table.
constexpr size_t maxTextLengthAt(uint32_t rate) {
    for (const RateTextLength& r : LONGEST_TEXT_BY_RATE) {
        if (r.rate == rate) return r.longest;
    }
    return 0;
}

}  // namespace tolv::util::wm
