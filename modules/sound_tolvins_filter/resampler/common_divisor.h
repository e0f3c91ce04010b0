#pragma once
// Common divisor of two rates by at most 25 rounds of alternating subtraction (exact in doubles for whole rates).
#include <cmath>

namespace rsmp {

inline bool findCommonDivisor(double x, double y, double& divisor) {
    for (int round = 0; round < 25; ++round) {
        if (y <= 0) {
            divisor = x;
            return true;
        }
        x = std::fabs(x - y);
        if (x <= 0) {
            divisor = y;
            return true;
        }
        y = std::fabs(y - x);
    }
    return false;
}

}  // namespace rsmp
