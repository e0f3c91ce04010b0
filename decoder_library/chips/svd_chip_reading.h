#pragma once
// How the SVD decoder reads a chip from the largest singular value sigma, split into the steps the fast path
// compares: the rung of the step ladder, the cell floor(e / 10) of e = sigma / step, and which side of 2.5 and of
// 7.5 the rest r = e - 10 cell lies on. Every step is monotonic in sigma, so two values with equal readings read
// alike, and so does every value between them.
#include <array>

namespace tolv::util::wm {

// The steps 0.03, 0.003, ... as the ladder computes them (each the previous times 0.1 in single precision); the
// last is the step below every rung.
inline constexpr int kLadderRungs = 6;
const std::array<float, kLadderRungs + 1>& ladderSteps();
// thresholds[r]: the smallest sigma with sigma / steps[r] >= 9 in single precision, so that the rung of sigma is
// the number of thresholds it lies below.
const std::array<float, kLadderRungs>& rungThresholds();

}  // namespace tolv::util::wm
