#pragma once
// The last stage of the engine: hides a short text in the stereo output. Each block is cut into frames of N samples
// (N by sampling rate); every frame advances one position in the text's chip sequence, and a frame that is neither
// part of a run of tonal ("concentrated") frames nor near-silent carries its chip in the DCT of left + right. The
// whole sequence is written with QIM, then again with SVD, and so on. The change goes into one channel only, so the
// sum of the output channels is the marked sum signal.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "filters/frame_reuse.h"
#include "utility/dct/fdct.h"
#include "utility/dct/idct.h"
#include "utility/watermark/database.h"
#include "utility/watermark/watermark_encoder.h"

namespace tolv::filters {

class Watermark : public tolv::basic::FilterNode {
public:
    enum Methods : int32_t { QIM = 0, SVD = 1 };

    static constexpr float EMBED_THRESHOLD = 0.0002f;
    // Frames of concentration history, and the count of concentrated frames among them that stops embedding.
    static constexpr size_t SKIP_WINDOW = 40;
    static constexpr size_t SKIP_LIMIT = 20;
    // Size that "code" reports for its std::string value, whatever the standard library's string size.
    static constexpr size_t CODE_PARAM_SIZE = 24;

    explicit Watermark(const std::string& name);
    ~Watermark() override;

    // "code": a std::string passed by address; the text to embed. "method": int32 0 (QIM) or 1 (SVD).
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    // "code" (std::string), "method" (int32) and "codeInt" (int32, the current chip). "codeInt" throws
    // std::out_of_range when no text was ever set.
    size_t getParam(const std::string& key, void* value) const override;
    // Makes the marked frames (interleaved stereo blocks of `length` sample-frames at `rate`), the work buffers and
    // the transforms of that rate's watermark frame, so that the first marked block allocates nothing.
    void prepareBlocks(uint32_t rate, size_t length) override;
    // Makes room for texts of up to `characters` characters, so that setting such a text allocates nothing.
    void reserveText(size_t characters);
    // Keeps position, method, history and text: the stream goes on as if nothing happened.
    bool reset() override { return true; }

    // The text's code sequence; a position beyond the new sequence starts over at 0, the method stays.
    void setCode(const std::string& text);
    // Starts the chip sequence over: the next frame takes the first chip of the text and the QIM copy, as in a new
    // stream. The concentration history stays: it describes the audio, not the text.
    void restartSequence();
    // Switches encoder, channel-choice band and cross-fade weights; any other value changes nothing.
    void chooseMethod(Methods method);

    // The smaller of the two channels' spectrum-peak to sample-peak ratios (0 for a silent channel).
    static float getFreqConcentratedRatio(const std::vector<float>& rawAbs0, const std::vector<float>& rawAbs1,
                                          const std::vector<float>& specAbs0, const std::vector<float>& specAbs1);
    // 1 when channel 1's peak in the band [first, last) is strictly the larger, else 0.
    static size_t chooseEncodeChannel(const std::vector<float>& specAbs0, const std::vector<float>& specAbs1,
                                      const std::vector<uint64_t>& band);
    // Cross-fades both ends of the marked frame back toward the original with the weights, from the edge inwards.
    static void smoothData(std::vector<float>& rawEncode, const std::vector<float>& rawOrig,
                           const std::vector<float>& weights);

protected:
    // Passes the input frame on; nothing advances.
    std::shared_ptr<const tolv::basic::Frame> bypass_() override;
    std::shared_ptr<const tolv::basic::Frame> process_() override;

private:
    // Sizes the work buffers and the transforms for watermark frames of `n` samples (nothing when they are).
    void sizeWorkBuffers(uint32_t n);
    // One frame of N samples per channel starting at `in`, written to `out` (both interleaved stereo).
    void processPart(const float* in, float* out, float skipThreshold);
    // Records the frame's concentration flag; true when the frame may carry a chip.
    bool checkEnc(bool isSkip);
    void advance();
    float currentChip() const;
    size_t sequenceLength() const { return code_.size() * utils::wm::CODE_LENGTH; }

    uint64_t counter_ = 0;
    uint64_t chCount_ = 1;
    uint32_t inputRate_ = 48000;  // rate of the current input frame; the filter's own rate is not used
    uint64_t bufferLen_ = 0;
    uint64_t partCount_ = 1;
    uint64_t processBufferLength_ = 256;
    std::vector<bool> skipBuf_;
    uint64_t bufCount_ = 0;
    std::string watermarkStr_;
    const std::vector<float>* smoothFactor_ = &QIM_SMOOTH_FACTOR;
    tolv::util::fdct::FDct fdct_;
    tolv::util::idct::IDct idct_;
    uint64_t encCh_ = 0;
    Methods method_ = QIM;
    std::vector<utils::wm::WatermarkCode> code_;
    const std::vector<uint64_t>* encBand_ = &QIM_ENC_FREQ_BAND;
    // Encoders keep nothing between frames, so one of each serves the whole life of the filter.
    std::shared_ptr<tolv::util::wm::WatermarkEncoder> qimEncoder_;
    std::shared_ptr<tolv::util::wm::WatermarkEncoder> svdEncoder_;
    std::shared_ptr<tolv::util::wm::WatermarkEncoder> encoder_;

    // The marked frames: a frame handed on is never written again.
    OutputFrames ownFrames_;
    // Work buffers of one frame: the two channels, their sum, the channels' magnitude spectra, the sum's spectrum
    // and the marked sum. Sized by the first frame of a length, so steady blocks allocate nothing.
    std::vector<float> x0_, x1_, sum_, spec0_, spec1_, spectrum_, marked_;
};

}  // namespace tolv::filters
