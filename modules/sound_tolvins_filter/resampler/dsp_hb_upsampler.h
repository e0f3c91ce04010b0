#pragma once
// 2x upsampler with a fixed half-band filter, in the time domain on a ring buffer.
#include "resampler/dsp_processor.h"
#include "resampler/halfband_kernels.h"

namespace rsmp {

class DspHBUpsampler : public DspProcessor {
public:
    DspHBUpsampler(double attenuation, int stageIndex, bool third, double previousFractionalLatency,
                   bool consumeLatency = true);

    int inputLengthBeforeOutput(int pos) const override;
    int latency() const override { return consumeLatency_ ? 0 : latency_; }
    double fractionalLatency() const override { return fractionalLatency_; }
    int maxOutputLength(int inputLength) const override { return 2 * inputLength; }
    void clear() override;
    int process(double* in, int len, double*& out) override;

    int tapCount() const { return taps_; }

private:
    static constexpr int kRing = 512;
    // The ring, then a mirror tail of 2n doubles so that a kernel step reads 2n values without wrapping.
    alignas(16) double ring_[kRing + 2 * kMaxHalfbandTaps];
    alignas(16) double coeffs_[kMaxHalfbandTaps];
    HbUpKernel kernel_;
    int taps_;
    int mirrorLength_;
    int startPosition_;
    int latency_;
    double fractionalLatency_;
    int latencyLeft_ = 0;
    int buffered_ = 0;
    int writePosition_ = 0;
    int readPosition_ = 0;
    bool consumeLatency_;
};

using DspHbUpsampler = DspHBUpsampler;

}  // namespace rsmp
