#pragma once
// Cuts the ten seconds of a recording around its loudest sample, converts every channel to a candidate rate and
// appends the mono mix to an in-memory target.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrum {

class WavFileIO;

// The excerpt starts five seconds before the largest (signed) sample, on a frame boundary, or at the start of the
// recording when that lies in the first five seconds, and is read in blocks of 1024 frames while a block starts at
// or before ten seconds after the start. The target (emptied by the caller) ends as mono at targetRate.
void resampleExcerpt(WavFileIO& source, WavFileIO& target, uint32_t targetRate);

// The sample index where the excerpt starts, and the index it must not pass, for interleaved samples with the
// given channel count and rate.
struct ExcerptBounds {
    uint64_t start = 0;
    uint64_t end = 0;
};
ExcerptBounds excerptBounds(const std::vector<float>& samples, uint64_t channels, uint64_t rate);
// The same bounds from the index of the largest sample (the first of equal maxima).
ExcerptBounds excerptBoundsAt(uint64_t loudest, uint64_t channels, uint64_t rate);

// The work of resampleExcerpt on interleaved samples with the bounds already found: appends the mono excerpt at
// targetRate to `mono` and returns the read position where the block loop stopped. Reads the samples only, so
// several conversions of one recording may run at once. Stops early (with what it has) once `cancel` is set.
size_t resampleExcerpt(const std::vector<float>& samples, size_t channels, uint32_t sourceRate,
                       const ExcerptBounds& bounds, uint32_t targetRate, std::vector<float>& mono,
                       const std::atomic<bool>* cancel);

}  // namespace kestrum
