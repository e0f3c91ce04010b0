#pragma once
// How much energy a run's output carried. A test that counts what blocks allocate checks this too, since a silent
// or broken run would prove nothing. (Whether the chain made a non-finite sample cannot be read here: the engine
// writes such samples as 0 and counts them, see TavonumaEngineImpl::scrubbedSampleCount.)
#include <vector>

namespace tolv::testing {

struct OutputWatch {
    double energy = 0.0;

    void add(const std::vector<float>& samples) {
        for (float x : samples) energy += static_cast<double>(x) * x;
    }
};

}  // namespace tolv::testing
