#pragma once
// What a run's output was like: whether every sample was finite and how much energy it carried. A test that counts
// what blocks allocate checks this too, since a silent or broken run would prove nothing.
#include <cmath>
#include <vector>

namespace tolv::testing {

struct OutputWatch {
    bool finite = true;
    double energy = 0.0;

    void add(const std::vector<float>& samples) {
        for (float x : samples) {
            finite = finite && std::isfinite(x);
            energy += static_cast<double>(x) * x;
        }
    }
};

}  // namespace tolv::testing
