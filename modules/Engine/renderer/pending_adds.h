#pragma once
// Whole-block additions into one sum, gathered up to four at a time and made in one pass over the sum, each sample
// taking them in the order in which they were asked for: the bits of one addition after the other, with the sum
// read and written a quarter as often while the inputs stream through.
#include <cstddef>

#include "basic/simd_util.h"

namespace tavonuma {

class PendingAdds {
public:
    // Adds into the `length` values at `sum`.
    PendingAdds(float* sum, size_t length) : sum_(sum), length_(length) {}
    PendingAdds(const PendingAdds&) = delete;
    PendingAdds& operator=(const PendingAdds&) = delete;
    // Whatever is still waiting is added.
    ~PendingAdds() { flush(); }

    // `length` values at `in` are to be added after those asked for before.
    void add(const float* in) {
        inputs_[count_++] = in;
        if (count_ == 4) flush();
    }
    // Makes the waiting additions now (before the caller touches the sum itself).
    void flush() {
        if (count_ > 0) tolv::basic::mixSeveralWithSimd(sum_, inputs_, count_, length_);
        count_ = 0;
    }

private:
    float* sum_;
    size_t length_;
    const float* inputs_[4] = {};
    size_t count_ = 0;
};

}  // namespace tavonuma
