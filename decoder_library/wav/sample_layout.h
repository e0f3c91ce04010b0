#pragma once
// Conversions between interleaved samples (sample i of channel c at i * channels + c) and one vector per channel.
// A trailing incomplete frame is always dropped.
#include <cstddef>
#include <vector>

namespace kestrum {

// `channels` vectors of floor(size / channels) samples; an empty list for zero channels.
std::vector<std::vector<float>> deinterleave(const std::vector<float>& samples, size_t channels);
// One vector of (count of vectors) x (length of the first) samples; vectors are read up to the first's length
// (a shorter one is completed with zeros).
std::vector<float> interleave(const std::vector<std::vector<float>>& channels);
// The per-frame mean of the channels, summed in channel order in single precision; empty for zero channels.
std::vector<float> downmixToMono(const std::vector<float>& samples, size_t channels);

}  // namespace kestrum
