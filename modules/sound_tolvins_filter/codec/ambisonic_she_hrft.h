#pragma once
// Binaural decoder: filters each ambisonic channel with a fixed spherical-harmonic HRTF filter per ear (B taps,
// B by sampling rate), sums the channels per ear and optionally applies a headset compensation filter to both ears.
// Fast convolution by overlap-save with transforms of 2B points; the products of all channels are summed in the
// frequency domain, so each processing step costs one forward transform per channel and one inverse per ear.
//
// Input: K channels of N samples stored one after the other (K = (order + 1)^2). Output: 2 channels of N samples,
// the left block then the right block. Any N is rendered without loss or added delay: whole blocks of B samples go
// through the convolution as they are, a remainder shorter than B through the same transform with the stream's
// preceding samples in front of it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "filters/frame_reuse.h"
#include "basic/receiver.h"
#include "codec/ambi_order.h"
#include "utility/fft/IFourier.h"

namespace tolv::codec {

class AmbisonicShe : public basic::FilterNode, public basic::Receiver {
public:
    static constexpr uint32_t DEFAULT_SAMPLE_RATE = 48000;

    explicit AmbisonicShe(const std::string& name);

    // "hrtf_model" (unsigned 32-bit: 0 Real, other Lossless), "headset_model" (0 none, 1 HASK, 2 PELO, other RUND),
    // "ambi_order" (1 to 3; 0 returned for other values): 4, reloading the filters only on a change.
    // "is_reset" (bool): a request to clear every history, acted on once when the flag turns on (false to true);
    // a flag held on clears nothing more. Returns 0.
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    size_t getParam(const std::string& key, void* value) const override;
    // Models 0 and order 3 (each reloading only when it changes).
    bool reset() override;
    void setSampleRate(uint32_t rate) override;
    // Makes the stereo output frames and the headset filter's output for blocks of `length` samples per channel at
    // `rate` (any channel count in), so that the first such blocks allocate nothing. The decoder's own rate is set
    // by setSampleRate.
    void prepareBlocks(uint32_t rate, size_t length) override;
    // Runs one block as process() does; the result stays in the output frame.
    void update() override;
    // Selects the filter spectra of the current models (prepared for the rate) and clears the channel histories.
    // Allocates only when the order changes.
    void updateBuffers();

    uint32_t getBlockLen() const { return blockLen_; }
    // The channels of the ambisonic frames it decodes: (order + 1)^2.
    size_t channelCount() const { return ambiOrder_.getChannel(); }

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    std::shared_ptr<const basic::Frame> input() const;
    // Takes this block's stereo output frame: one of the decoder's own that nobody else holds.
    void prepareOutput(const basic::Frame& in, size_t n);

    filters::OutputFrames ownFrames_;
    // True when no sample of the first K channels reaches 1e-6 in magnitude and every history is zero.
    bool isSilent(const basic::Frame& in, size_t n, size_t channels) const;
    // Renders r <= B new samples starting at sample s of each input channel into the output ear blocks.
    void decodeStep(const float* raw, size_t n, size_t channels, size_t s, size_t r, float* left, float* right);
    // The headset filter over r <= B samples of one ear, continuing `history` (the ear's last B samples).
    void headsetStep(const float* ear, size_t r, std::vector<float>& history, std::vector<float>& convOut,
                     float* out);
    void clearHistories();
    // The spectra of both decode sets and of every headset filter at the current rate, so that switching a set or a
    // headset model later needs no transform and no allocation.
    void prepareSpectra();
    // The headset filter's output blocks for blocks of n samples per channel (zero when their size changes).
    void sizeHeadsetOutput(size_t n);

    uint32_t hrtfModel_ = 0;
    uint32_t headsetModel_ = 0;
    uint32_t blockLen_ = 0;
    AmbiOrder ambiOrder_{3};
    std::shared_ptr<util::fft::IFourier> fft_;
    // Per decode set (0 Real, 1 Lossless) 16 spectra of 2B per ear; per headset filter (HASK, PELO, RUND) 2B.
    std::vector<std::vector<float>> setSpectraL_[2], setSpectraR_[2];
    std::vector<float> headsetSpectra_[3];
    // The spectra in use, chosen from the above by the models.
    size_t decodeSet_ = 0;
    size_t headsetFilter_ = 2;
    bool resetRequested_ = false;  // the reset flag of the latest request, so that only its rise clears
    std::vector<std::vector<float>> prevHrtfBuffer_;                 // last B input samples per channel
    std::vector<float> inInvL_, inInvR_;                             // last B ear samples before the headset filter
    // Work buffers: transform input, spectra and accumulators (2B); headset results (B); headset output (N).
    std::vector<float> in_, spectrum_, product_, accL_, accR_, timeL_, timeR_;
    std::vector<float> invFastConvOutL_, invFastConvOutR_;
    std::vector<float> invOutBufferL_, invOutBufferR_;
};

}  // namespace tolv::codec
