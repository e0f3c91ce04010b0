#pragma once
// FFT overlap stage: filters with a designed low-pass filter while upsampling by U and downsampling by D.
// Power-of-two factors work in the frequency domain (a shorter forward transform whose spectrum is widened, a
// shorter inverse transform); other factors stuff zeros or pick every D-th sample in the time domain.
#include "resampler/aligned_doubles.h"
#include "resampler/dsp_processor.h"

namespace rsmp {

struct FirFilter;
struct FftBlock;

class DspBlockConvolver : public DspProcessor {
public:
    // Takes over one reference to `filter` (from FirFilterCache::shared()), released by the destructor; when the
    // constructor throws the reference stays with the caller. Throws std::invalid_argument for factors the
    // stage cannot run (below 1, or a power-of-two up-factor above 1 together with a power-of-two down-factor
    // above 1, or transforms below the FFT's minimum size).
    DspBlockConvolver(FirFilter* filter, int upFactor, int downFactor, double previousFractionalLatency,
                      bool consumeLatency = true);
    ~DspBlockConvolver() override;
    DspBlockConvolver(const DspBlockConvolver&) = delete;
    DspBlockConvolver& operator=(const DspBlockConvolver&) = delete;

    int inputLengthBeforeOutput(int pos) const override;
    int latency() const override { return consumeLatency_ ? 0 : latency_; }
    double fractionalLatency() const override { return fractionalLatency_; }
    int maxOutputLength(int inputLength) const override;
    void clear() override;
    int process(double* in, int len, double*& out) override;

    const FirFilter* filter() const { return filter_; }
    int upFactor() const { return up_; }
    int downFactor() const { return down_; }
    int fftLength() const { return fftLength_; }

private:
    void place(const double*& in, int position, int count);
    int extract(int from, int count, double* out);
    int extractRange(int begin, int end, double* out);
    void filterBlock();

    FirFilter* filter_;
    FftBlock* forward_ = nullptr;
    FftBlock* separateInverse_ = nullptr;
    FftBlock* inverse_ = nullptr;
    int up_;
    int down_;
    int fftLength_;
    int filterOffset_;
    int historyLength_;
    int blockLength_;
    double fractionalLatency_;
    int latency_;
    int upShift_;
    int downShift_;
    int initialFill_ = 0;
    double* history_ = nullptr;
    double* work_ = nullptr;
    double* output_ = nullptr;
    int inputSpaceLeft_ = 0;
    int latencyLeft_ = 0;
    int upSkip_ = 0;
    int downSkip_ = 0;
    int initialDownSkip_ = 0;
    AlignedDoubles storage_;
    bool consumeLatency_;
};

}  // namespace rsmp
