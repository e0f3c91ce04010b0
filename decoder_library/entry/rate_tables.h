#pragma once
// The sampling rates the decoder can read, the watermark frame length at each, and the order in which candidate
// rates are tried for a recording at each rate. Built when the library is loaded; read-only afterwards.
#include <cstdint>
#include <map>
#include <vector>

namespace kestrum {

// Rate in Hz to watermark frame length (also the DCT size); the writer's frame length per rate.
extern const std::map<uint32_t, uint32_t> frameSizeByRate;
// Rate of a recording to the 11 candidate rates to try, its own rate first.
extern const std::map<uint32_t, std::vector<uint32_t>> rateTrialOrder;

// The frame length at a rate; throws std::out_of_range for a rate outside the table.
uint32_t getFrameSize(uint32_t rate);

}  // namespace kestrum
