#pragma once
// Elapsed wall-clock time from a steady clock: what the user waits, whatever other threads of the process (a GUI,
// the decoder's own workers) do meanwhile, and immune to changes of the system time.
#include <chrono>

namespace kestrum::platform {

class WallClock {
public:
    WallClock() : start_(std::chrono::steady_clock::now()) {}

    double elapsedSeconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

}  // namespace kestrum::platform
