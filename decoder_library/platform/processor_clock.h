#pragma once
// Processor time of the calling process, in seconds. The decode time that the library reports is processor time,
// measured the same way on every platform (ticks divided by CLOCKS_PER_SEC, never by a fixed 1000).
#include <ctime>

namespace kestrum::platform {

class ProcessorClock {
public:
    ProcessorClock() : start_(std::clock()) {}

    // Seconds of processor time since construction; 0 when the clock is unavailable.
    double elapsedSeconds() const {
        const std::clock_t now = std::clock();
        if (start_ == static_cast<std::clock_t>(-1) || now == static_cast<std::clock_t>(-1) || now < start_) {
            return 0.0;
        }
        return static_cast<double>(now - start_) / static_cast<double>(CLOCKS_PER_SEC);
    }

private:
    std::clock_t start_;
};

}  // namespace kestrum::platform
