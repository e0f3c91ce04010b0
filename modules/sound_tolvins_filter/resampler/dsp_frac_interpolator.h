#pragma once
// Converts between two rates whose ratio is not a small integer one with short fractional-delay filters: one
// filter per output phase when the ratio reduces to whole numbers (rational mode), otherwise filters on a fixed
// grid of positions with second-order interpolation between them (continuous mode).
#include "resampler/dsp_processor.h"
#include "resampler/frac_filter_bank.h"

namespace rsmp {

class DspFracInterpolator : public DspProcessor {
public:
    // Throws std::invalid_argument for rates that are not positive and finite.
    DspFracInterpolator(double sourceRate, double targetRate, double attenuation, bool third,
                        double previousFractionalLatency);
    ~DspFracInterpolator() override;
    DspFracInterpolator(const DspFracInterpolator&) = delete;
    DspFracInterpolator& operator=(const DspFracInterpolator&) = delete;

    int inputLengthBeforeOutput(int pos) const override;
    int latency() const override { return 0; }
    double fractionalLatency() const override { return fractionalLatency_; }
    int maxOutputLength(int inputLength) const override;
    void clear() override;
    int process(double* in, int len, double*& out) override;

    bool isRational() const { return rational_; }
    int phaseCount() const { return phaseCount_; }
    int sourceStep() const { return sourceStep_; }
    int filterLength() const { return filterLength_; }
    const FracFilterBank* bank() const { return bank_; }

private:
    using RationalKernel = double (*)(const double* taps, const double* x);

    static constexpr int kRing = 256;
    alignas(16) double ring_[2 * kRing];  // ring and mirror tail
    double sourceRate_;
    double targetRate_;
    double initialFraction_;
    int initialPhase_ = 0;
    int latency_;
    double fractionalLatency_ = 0;
    int filterLength_ = 0;
    int half_ = 0;
    int mirrorLength_ = 0;
    int startPosition_ = 0;
    int sourceStep_ = 0;
    int phaseCount_ = 0;
    int inputSkipLeft_ = 0;
    int buffered_ = 0;
    int writePosition_ = 0;
    int readPosition_ = 0;
    int phase_ = 0;
    double fraction_ = 0;
    int outputCounter_ = 0;
    long long lastWhole_ = 0;
    double positionBase_ = 0;
    FracFilterBank* bank_ = nullptr;
    bool rational_ = false;
    RationalKernel kernel_ = nullptr;
};

}  // namespace rsmp
