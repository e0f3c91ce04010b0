#pragma once
// A meta for tests: one value and a current and a last set of state bits, like the engine's metas.
#include <bitset>
#include <cstdint>

#include "proc/meta_pool.h"

namespace tolv::testing {

class TestMeta : public proc::Meta {
public:
    void reset() override {
        value = 0.0f;
        current.reset();
        last.reset();
    }
    bool getCurrentState(uint32_t index) const override { return index < current.size() && current[index]; }
    bool getLastState(uint32_t index) const override { return index < last.size() && last[index]; }
    bool isStateChanged(uint32_t index) const override { return getCurrentState(index) != getLastState(index); }

    float value = 0.0f;
    std::bitset<8> current;
    std::bitset<8> last;
};

}  // namespace tolv::testing
