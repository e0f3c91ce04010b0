#include "chips/svd_chip_reading.h"

#include <cstdint>
#include <cstring>

#include "chips/svd_decoder.h"

namespace tolv::util::wm {

static_assert(kLadderRungs == SvdDecoder::LADDER_RUNGS);

namespace {

float floatOf(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

std::array<float, kLadderRungs + 1> makeSteps() {
    std::array<float, kLadderRungs + 1> steps{};
    float step = SvdDecoder::INITIAL_STR;
    for (int r = 0; r <= kLadderRungs; ++r) {
        steps[r] = step;
        step *= 0.1f;
    }
    return steps;
}

// Division by a positive step is monotonic, so the first float at which the quotient reaches 9 is found by
// bisection over the ordered bit patterns of the positive floats.
std::array<float, kLadderRungs> makeThresholds() {
    std::array<float, kLadderRungs> thresholds{};
    const auto& steps = ladderSteps();
    for (int r = 0; r < kLadderRungs; ++r) {
        uint32_t lo = 0, hi = 0x7F7FFFFFu;  // quotient below 9 at lo, at least 9 at hi
        while (hi - lo > 1) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (floatOf(mid) / steps[r] >= SvdDecoder::RATIO_THRESHOLD) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        thresholds[r] = floatOf(hi);
    }
    return thresholds;
}

}  // namespace

const std::array<float, kLadderRungs + 1>& ladderSteps() {
    static const std::array<float, kLadderRungs + 1> steps = makeSteps();
    return steps;
}

const std::array<float, kLadderRungs>& rungThresholds() {
    static const std::array<float, kLadderRungs> thresholds = makeThresholds();
    return thresholds;
}

}  // namespace tolv::util::wm
