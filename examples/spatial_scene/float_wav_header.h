#pragma once
// The header of a 32-bit IEEE float WAV file. Samples that are not integer PCM need the extended `fmt ` chunk
// (18 bytes, its extension size 0) and a `fact` chunk holding the number of sample frames; readers such as sox
// warn about or refuse float files without them.
//
//   "RIFF" size "WAVE"  "fmt " 18 {format 3, channels, rate, byte rate, block align, 32 bits, extension 0}
//   "fact" 4 {sample frames}  "data" size
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace scene {

inline constexpr uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr uint32_t kFloatFmtChunkSize = 18;
inline constexpr uint32_t kFactChunkSize = 4;
// Every byte before the first sample: RIFF header, fmt, fact and the data chunk's own header.
inline constexpr size_t kFloatWavHeaderSize = 12 + (8 + kFloatFmtChunkSize) + (8 + kFactChunkSize) + 8;

// The header for `frames` sample frames of `channels` float samples each at `rate` Hz; nothing when the file
// would not fit the 32-bit sizes of RIFF (or when channels is 0).
std::optional<std::vector<uint8_t>> floatWavHeader(uint16_t channels, uint32_t rate, uint64_t frames);

}  // namespace scene
