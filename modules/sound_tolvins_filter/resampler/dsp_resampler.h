#pragma once
// The resampler: a chain of stages chosen from the two rates (block convolver, half-band 2x stages, fractional
// interpolator) that converts one channel of double samples from a source to a target rate without delay.
#include "resampler/aligned_doubles.h"
#include "resampler/dsp_processor.h"

namespace rsmp {

class DspResampler : public DspProcessor {
public:
    // Rates in Hz (positive, finite, their ratio at most 65536); transitionBand in percent (0, 50];
    // stopBandAttenuation in dB (at least 25); phaseMode 0 linear phase, otherwise minimum phase.
    // Throws std::invalid_argument for values outside these ranges, std::bad_alloc when memory runs out.
    DspResampler(double sourceRate, double targetRate, int maxInputLength, double transitionBand = 2.0,
                 double stopBandAttenuation = 136.45, int phaseMode = 0);
    ~DspResampler() override;
    DspResampler(const DspResampler&) = delete;
    DspResampler& operator=(const DspResampler&) = delete;

    // Appends a stage and takes ownership (also when it throws).
    void addStage(DspProcessor* stage);

    int inputLengthBeforeOutput(int pos) const override;
    int latency() const override { return 0; }
    double fractionalLatency() const override { return fractionalLatency_; }
    // The largest output of one call, for any input length up to maxInputLength.
    int maxOutputLength(int) const override { return maxOutputLength_; }
    void clear() override;
    // With equal rates the input is returned. A `len` above maxInputLength is processed in pieces of
    // maxInputLength, whose outputs are gathered in a buffer of the chain's own (grown, the only allocation after
    // construction, when a longer call than any before arrives); throws std::length_error when the output could not
    // be counted in an int. Non-finite input samples are set to zero in `in` first.
    int process(double* in, int len, double*& out) override;

    int stageCount() const { return stageCount_; }
    const DspProcessor* stage(int i) const { return stages_[i]; }
    int maxInputLength() const { return maxInputLength_; }
    // The ping-pong buffer that stage i writes into (null for a chain without stages).
    const double* workBuffer(int i) const { return buffer_[i & 1]; }

private:
    void build(double a, double b, double t, double att);
    // One pass through the stages of at most maxInputLength samples.
    int processPiece(double* in, int len, double*& out);
    void addConvolver(int up, int down, double cutoff, double gain, double transitionBand);
    void destroyStages();

    void* stageBlock_ = nullptr;
    DspProcessor** stages_ = nullptr;
    int stageCapacity_ = 0;
    int stageCount_ = 0;
    int maxInputLength_;
    AlignedDoubles buffers_;
    double* buffer_[2] = {nullptr, nullptr};
    int bufferLength_[2] = {0, 0};
    int bufferIndex_ = 0;
    int maxOutputLength_;
    double fractionalLatency_ = 0.0;
    AlignedDoubles joined_;  // the outputs of a call taken in pieces
    double attenuation_ = 0.0;
    int phaseMode_ = 0;
};

// The resampler of the decoder library: transition band 2 %, 136.45 dB, linear phase.
class DspResampler16 : public DspResampler {
public:
    DspResampler16(double sourceRate, double targetRate, int maxInputLength)
        : DspResampler(sourceRate, targetRate, maxInputLength, 2.0, 136.45, 0) {}
};

}  // namespace rsmp
