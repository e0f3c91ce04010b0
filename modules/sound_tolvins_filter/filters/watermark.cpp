/*
 * Embeds a chip sequence built from a text into interleaved stereo blocks, one chip position per
 * watermark frame. process_ checks the input's format, copies it into an owned frame and hands
 * each whole frame to processPart. processPart measures concentration and loudness and, when both
 * allow, encodes the current chip into the DCT of left plus right and writes the difference into
 * one channel. counter_, the concentration history and the method carry over from block to block,
 * and advance swaps QIM and SVD each time the sequence wraps.
 */
#include "filters/watermark.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "basic/simd_util.h"
#include "filters/frame_reuse.h"
#include "utility/simd/denormals.h"
#include "utility/watermark/qim_encoder.h"
#include "utility/watermark/svd_encoder.h"

namespace tolv::filters {

using tolv::basic::Frame;

namespace {

float peakAbs(const std::vector<float>& values) {
    float peak = 0.0f;
    for (float v : values) peak = std::max(peak, std::fabs(v));
    return peak;
}

void takeAbs(std::vector<float>& values) {
    for (float& v : values) v = std::fabs(v);
}

bool allFinite(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

}  // namespace

Watermark::Watermark(const std::string& name)
    : FilterNode(name),
      qimEncoder_(std::make_shared<tolv::util::wm::QimEncoder>()),
      svdEncoder_(std::make_shared<tolv::util::wm::SvdEncoder>()),
      encoder_(qimEncoder_) {
    // Room for the whole history up front, so checkEnc's push_back phase never allocates.
    skipBuf_.reserve(SKIP_WINDOW);
}

Watermark::~Watermark() = default;

void Watermark::setCode(const std::string& text) {
    watermarkStr_ = text;
    utils::wm::fillWatermarkCodes(text, code_);
    // A shorter text would leave the position past its end: start the new sequence from its beginning.
    if (counter_ >= sequenceLength()) counter_ = 0;
}

void Watermark::prepareBlocks(uint32_t rate, size_t length) {
    ownFrames_.prepare(2, rate, length);
    // A rate with no watermark frame length still gets its output frames, but no work buffers.
    const auto frameLength = PROCESS_LEN_MAP.find(rate);
    if (frameLength != PROCESS_LEN_MAP.end()) sizeWorkBuffers(frameLength->second);
}

void Watermark::reserveText(size_t characters) {
    watermarkStr_.reserve(characters);
    // At least MIN_CODE_COUNT codes are reserved, even for a short text.
    code_.reserve(std::max(characters, utils::wm::MIN_CODE_COUNT));
}

void Watermark::sizeWorkBuffers(uint32_t n) {
    // Keyed on x0_ alone: all seven buffers are always assigned together, so one size stands for
    // all of them.
    if (x0_.size() == n) return;
    for (auto* v : {&x0_, &x1_, &sum_, &spec0_, &spec1_, &spectrum_, &marked_}) v->assign(n, 0.0f);
    // Both transforms are sized now too, not in the first frame, nor in the first that carries a chip. They keep
    // nothing from one frame to the next but their tables: running them once over silence changes no result.
    fdct_.dctfft(spec0_, x0_, n);
    idct_.idctfft(marked_, spectrum_, n);
}

void Watermark::restartSequence() {
    counter_ = 0;
    method_ = QIM;
    chooseMethod(QIM);
}

void Watermark::chooseMethod(Methods method) {
    switch (method) {
        case QIM:
            encoder_ = qimEncoder_;
            encBand_ = &QIM_ENC_FREQ_BAND;
            smoothFactor_ = &QIM_SMOOTH_FACTOR;
            break;
        case SVD:
            encoder_ = svdEncoder_;
            encBand_ = &SVD_ENC_FREQ_BAND;
            smoothFactor_ = &SVD_SMOOTH_FACTOR;
            break;
    }
}

size_t Watermark::setParam(const std::string& key, const void* value, size_t /*length*/) {
    if (value == nullptr) return 0;
    if (key == "code") {
        // The pointer must address a live std::string. The size returned is the fixed
        // CODE_PARAM_SIZE, not the text's length.
        setCode(*static_cast<const std::string*>(value));
        return CODE_PARAM_SIZE;
    }
    if (key == "method") {
        int32_t method = 0;
        std::memcpy(&method, value, sizeof(method));
        if (method == QIM || method == SVD) {
            method_ = static_cast<Methods>(method);
            chooseMethod(method_);
        }
        // Four bytes are consumed even for a value other than 0 or 1, which leaves the method as
        // it was.
        return sizeof(int32_t);
    }
    return 0;
}

size_t Watermark::getParam(const std::string& key, void* value) const {
    if (value == nullptr) return 0;
    if (key == "code") {
        *static_cast<std::string*>(value) = watermarkStr_;
        return CODE_PARAM_SIZE;
    }
    if (key == "method") {
        const int32_t method = method_;
        std::memcpy(value, &method, sizeof(method));
        return sizeof(int32_t);
    }
    if (key == "codeInt") {
        // Without codes, currentChip would have no sequence to index, so the read is refused by
        // exception.
        if (code_.empty()) throw std::out_of_range("codeInt: no watermark text set");
        const int32_t chip = static_cast<int32_t>(currentChip());
        std::memcpy(value, &chip, sizeof(chip));
        return sizeof(int32_t);
    }
    return 0;
}

float Watermark::currentChip() const {
    assert(counter_ < sequenceLength());
    // The flat position splits into a code and a chip: counter_ equal to 2 * CODE_LENGTH + 3 reads
    // chip 3 of the third code.
    return code_[counter_ / utils::wm::CODE_LENGTH][counter_ % utils::wm::CODE_LENGTH];
}

float Watermark::getFreqConcentratedRatio(const std::vector<float>& rawAbs0, const std::vector<float>& rawAbs1,
                                          const std::vector<float>& specAbs0, const std::vector<float>& specAbs1) {
    const auto ratio = [](const std::vector<float>& raw, const std::vector<float>& spec) {
        const float rawPeak = peakAbs(raw);
        // A silent channel yields 0, so it can never make the frame count as concentrated.
        return rawPeak == 0.0f ? 0.0f : peakAbs(spec) / rawPeak;
    };
    return std::min(ratio(rawAbs0, specAbs0), ratio(rawAbs1, specAbs1));
}

size_t Watermark::chooseEncodeChannel(const std::vector<float>& specAbs0, const std::vector<float>& specAbs1,
                                      const std::vector<uint64_t>& band) {
    if (band.empty()) return 0;
    const auto bandPeak = [&band](const std::vector<float>& spec) {
        // The band is half-open and cut to the spectrum's length. An equal peak in both channels
        // chooses channel 0.
        const size_t end = std::min<size_t>(band.back(), spec.size());
        float peak = 0.0f;
        for (size_t k = band.front(); k < end; ++k) peak = std::max(peak, std::fabs(spec[k]));
        return peak;
    };
    return bandPeak(specAbs1) > bandPeak(specAbs0) ? 1 : 0;
}

void Watermark::smoothData(std::vector<float>& rawEncode, const std::vector<float>& rawOrig,
                           const std::vector<float>& weights) {
    const size_t n = std::min(rawEncode.size(), rawOrig.size());
    // At most half the frame is faded at each end, so the two cross-fades never touch the same
    // sample. With n 256 and 10 weights, indices 0 to 9 and 255 down to 246 change. A weight of 1
    // keeps the marked value and 0 restores the original.
    const size_t count = std::min(weights.size(), n / 2);
    for (size_t i = 0; i < count; ++i) {
        const float a = weights[i];
        const size_t j = n - 1 - i;
        rawEncode[i] = a * rawEncode[i] + (1.0f - a) * rawOrig[i];
        rawEncode[j] = a * rawEncode[j] + (1.0f - a) * rawOrig[j];
    }
}

bool Watermark::checkEnc(bool isSkip) {
    bool isEnc = false;
    // The first SKIP_WINDOW frames only fill the history and return false, so no chip is carried
    // until 40 frames have been seen.
    if (skipBuf_.size() < SKIP_WINDOW) {
        skipBuf_.push_back(isSkip);
    } else {
        // bufCount_ has wrapped to 0 by this point, so the 41st frame overwrites the oldest entry
        // and the buffer works as a ring from then on.
        skipBuf_[bufCount_] = isSkip;
        const auto concentrated = static_cast<size_t>(std::count(skipBuf_.begin(), skipBuf_.end(), true));
        // Embedding stops while 20 or more of the last 40 frames were concentrated.
        isEnc = concentrated < SKIP_LIMIT;
    }
    bufCount_ = bufCount_ + 1 >= SKIP_WINDOW ? 0 : bufCount_ + 1;
    return isEnc;
}

void Watermark::advance() {
    ++counter_;
    if (counter_ < sequenceLength()) return;
    counter_ = 0;
    // Each full pass over the sequence flips the method, so each pass repeats the text with the
    // other scheme.
    method_ = method_ == SVD ? QIM : SVD;
    chooseMethod(method_);
}

std::shared_ptr<const Frame> Watermark::bypass_() { return FilterNode::bypass_(); }

std::shared_ptr<const Frame> Watermark::process_() {
    // The mark is computed in the host's floating-point mode even inside the engine's flushed block: a marked
    // frame can hold subnormal samples beside a loud channel, and flushing them would change the marked values.
    const simd::ScopedHostFloatMode hostMode;
    if (inputNodes_.empty() || !inputNodes_.begin()->second) return nullptr;
    const std::shared_ptr<const Frame> input = inputNodes_.begin()->second->outputBuffer();
    if (!input) return nullptr;

    chCount_ = input->getChannelCount();
    bufferLen_ = input->getBufferLength();
    const size_t rate = input->getSamplingRate();
    // A rate too wide for 32 bits becomes 0 instead of a wrapped value.
    inputRate_ = rate <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(rate) : 0;
    const auto frameLength = PROCESS_LEN_MAP.find(inputRate_);
    const auto skipThreshold = SKIP_PARAMETER.find(inputRate_);
    const auto& in = input->getRaw();

    // Nothing to mark (no text yet), or a stream outside the format (not stereo, a rate without a frame length):
    // the audio goes on untouched and the chip position waits.
    if (code_.empty() || chCount_ != 2 || frameLength == PROCESS_LEN_MAP.end() ||
        skipThreshold == SKIP_PARAMETER.end() || in.size() < 2 * bufferLen_) {
        outputBuffer_ = std::const_pointer_cast<Frame>(input);
        return outputBuffer_;
    }

    outputBuffer_ = ownFrames_.next(*input);
    processBufferLength_ = frameLength->second;
    // Only whole frames are marked. A block of 1000 sample-frames with frames of 256 gives 3, and
    // the last 232 keep the copied input.
    partCount_ = bufferLen_ / processBufferLength_;
    auto& out = outputBuffer_->getRaw();
    // Frames without a chip and a tail shorter than one frame leave as they came.
    std::copy(in.begin(), in.end(), out.begin());
    const size_t partSamples = 2 * processBufferLength_;
    for (uint64_t k = 0; k < partCount_; ++k) {
        processPart(in.data() + k * partSamples, out.data() + k * partSamples, skipThreshold->second);
    }
    return outputBuffer_;
}

void Watermark::processPart(const float* in, float* out, float skipThreshold) {
    const auto n = static_cast<uint32_t>(processBufferLength_);
    sizeWorkBuffers(n);
    for (uint32_t i = 0; i < n; ++i) {
        x0_[i] = in[2 * i];
        x1_[i] = in[2 * i + 1];
    }
    // Twice the mean is exactly left + right.
    tolv::basic::downmixStereoWithSimd(sum_.data(), in, n);
    for (float& s : sum_) s *= 2.0f;

    // Concentration: how far the spectrum's peak stands above the waveform's; tonal frames mark audibly.
    fdct_.dctfft(spec0_, x0_, n);
    fdct_.dctfft(spec1_, x1_, n);
    takeAbs(spec0_);
    takeAbs(spec1_);
    const float ratio = getFreqConcentratedRatio(x0_, x1_, spec0_, spec1_);
    // The concentration flag is recorded for every frame, before loudness or finiteness are
    // checked, so frames that go unmarked still shape the history.
    const bool mayCarry = checkEnc(ratio > skipThreshold);

    const bool loudEnough = peakAbs(sum_) >= EMBED_THRESHOLD;
    // A frame left unmarked still uses up its chip position.
    if (!mayCarry || !loudEnough || !allFinite(in, 2 * static_cast<size_t>(n))) {
        advance();
        return;
    }

    encCh_ = chooseEncodeChannel(spec0_, spec1_, *encBand_);
    fdct_.dctfft(spectrum_, sum_, n);
    encoder_->encode(spectrum_, currentChip());
    idct_.idctfft(marked_, spectrum_, n);
    // Both ends are pulled back toward the unmarked sum using the current method's weights.
    smoothData(marked_, sum_, *smoothFactor_);

    // A non-finite marked value leaves the frame as copied, but the chip still counts as used.
    if (allFinite(marked_.data(), n)) {
        // The change goes into one channel; the other stays bit for bit.
        const std::vector<float>& kept = encCh_ == 1 ? x0_ : x1_;
        const size_t written = encCh_ == 1 ? 1 : 0;
        // Writing the marked sum minus the kept channel makes the two output channels add up to
        // the marked sum, up to float rounding.
        for (uint32_t i = 0; i < n; ++i) out[2 * i + written] = marked_[i] - kept[i];
    }
    advance();
}

}  // namespace tolv::filters
