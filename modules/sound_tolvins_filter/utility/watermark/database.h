#pragma once
// The watermark signal format shared by the writer (the engine's watermark filter) and the reader (the decoder
// library): the code book that spreads each character over 35 chips, the frame length per sampling rate, and the
// constants of the two embedding methods. Both libraries compile this one definition, so they cannot drift apart.
// Every table is built once when the library is loaded and never changes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace utils::wm {

// Chips per symbol; every chip is exactly +1.0f or -1.0f.
inline constexpr size_t CODE_LENGTH = 35;
// A text shorter than this is filled with the code of FILL_SYMBOL.
inline constexpr size_t MIN_CODE_COUNT = 8;
// Fills short texts and replaces every character the book does not hold.
inline constexpr char FILL_SYMBOL = '-';

using WatermarkCode = std::array<float, CODE_LENGTH>;

// 37 codes: '0'-'9', 'A'-'Z' and '-'.
extern const std::map<char, WatermarkCode> watermarkMap;

// The code of one symbol. Throws std::out_of_range ("map::at:  key not found") for a symbol outside the book,
// lower-case letters included: no case folding happens here.
WatermarkCode getWatermarkCode(char symbol);

// The code sequence of a text: one code per character in order, the fill code for a character outside the book,
// then fill codes up to MIN_CODE_COUNT. The chip sequence is these codes concatenated.
std::vector<WatermarkCode> getWatermarkCodes(const std::string& text);
// The same sequence written into `codes`, which keeps its storage: with room for the text (or MIN_CODE_COUNT
// codes, whichever is more) it allocates nothing.
void fillWatermarkCodes(const std::string& text, std::vector<WatermarkCode>& codes);

}  // namespace utils::wm

namespace tolv::filters {

// Watermark frame length N (also the DCT size) per supported sampling rate in Hz, built from the format's table
// (tolv::util::wm::FRAME_LENGTH_BY_RATE).
extern const std::map<uint32_t, uint32_t> PROCESS_LEN_MAP;
// A frame whose spectrum-peak to sample-peak ratio (the smaller of the two channels) lies above this threshold is
// "concentrated"; too many concentrated frames in a row stop the embedding, where a mark would be audible.
extern const std::map<uint32_t, float> SKIP_PARAMETER;

// N for a sampling rate. Throws std::out_of_range ("map::at:  key not found") for a rate outside the table.
uint32_t getFrameSize(uint32_t rate);

// Channel-choice bands {first bin, one past the last bin} of the two methods.
extern const std::vector<uint64_t> QIM_ENC_FREQ_BAND;
extern const std::vector<uint64_t> SVD_ENC_FREQ_BAND;
// Edge cross-fade weights of the two methods, from the frame edge inwards.
extern const std::vector<float> QIM_SMOOTH_FACTOR;
extern const std::vector<float> SVD_SMOOTH_FACTOR;

}  // namespace tolv::filters
