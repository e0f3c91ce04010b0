#pragma once
// 2x downsampler with a fixed half-band filter: even and odd input samples in two rings. DC gain 2.
#include "resampler/dsp_processor.h"
#include "resampler/halfband_kernels.h"

namespace rsmp {

class DspHBDownsampler : public DspProcessor {
public:
    DspHBDownsampler(double attenuation, int stageIndex, bool third, double previousFractionalLatency);

    int inputLengthBeforeOutput(int pos) const override;
    int latency() const override { return 0; }
    double fractionalLatency() const override { return fractionalLatency_; }
    int maxOutputLength(int inputLength) const override { return (inputLength + 1) / 2; }
    void clear() override;
    int process(double* in, int len, double*& out) override;

    int tapCount() const { return taps_; }

private:
    static constexpr int kRing = 1024;
    alignas(16) double even_[kRing + 2 * kMaxHalfbandTaps];
    alignas(16) double odd_[kRing + 2 * kMaxHalfbandTaps];
    alignas(16) double coeffs_[kMaxHalfbandTaps];
    HbDownKernel kernel_;
    int taps_;
    int mirrorLength_;
    int startPosition_;
    int capacity_;  // pairs held at most before the kernel must run, so no unread sample is overwritten
    int latency_;
    double fractionalLatency_;
    int latencyLeft_ = 0;
    int evenWrite_ = 0;
    int oddWrite_ = 0;
    int pairs_ = 0;
    bool pending_ = false;  // an even sample waits for its odd partner
    int readPosition_ = 0;
};

using DspHbDownsampler = DspHBDownsampler;

}  // namespace rsmp
