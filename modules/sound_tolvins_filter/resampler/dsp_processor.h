#pragma once
// The resampler's stage interface, implemented by every stage and by the chain itself.
#include "resampler/std_class_allocator.h"

namespace rsmp {

class DspProcessor : public StdClassAllocator {
public:
    virtual ~DspProcessor() = default;

    // Input samples that must have been given before the output sample at `pos` is produced.
    virtual int inputLengthBeforeOutput(int pos) const = 0;
    // Output samples the stage still delays by (0 for a stage that consumes its own latency).
    virtual int latency() const = 0;
    // Sub-sample part of the stage's delay, in its output samples.
    virtual double fractionalLatency() const = 0;
    // The largest count one `process` call can return for an input of `inputLength` samples.
    virtual int maxOutputLength(int inputLength) const = 0;
    // Back to the state right after construction.
    virtual void clear() = 0;
    // Consumes `len` samples; `out` comes in as a work buffer of at least maxOutputLength(len) doubles that the
    // stage may write into, and leaves pointing at the produced samples. Returns their count.
    virtual int process(double* in, int len, double*& out) = 0;
};

}  // namespace rsmp
