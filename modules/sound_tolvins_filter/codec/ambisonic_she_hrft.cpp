/*
 * Decodes an ambisonic block into left and right ears by overlap-save convolution, in partitions
 * of B = blockLen_ samples (the length comes from the rate). For each channel, a window of 2B
 * samples (zero lead, B history samples, r new ones) is transformed and multiplied by that
 * channel's left and right spectra from the chosen decode set. The products are summed, and two
 * inverse transforms per partition give the ears' last r samples. An optional headset stage then
 * convolves each ear with one of three spectra, keeping a history for each ear. setSampleRate
 * sizes the shared work vectors and loads all spectra, updateBuffers picks the set and filter and
 * zeroes the decode histories, and bypass_ copies the first channel to both ears while still
 * feeding the histories.
 */
#include "codec/ambisonic_she_hrft.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "codec/ambisonic_she_hrtf_params.h"
#include "utility/fft/simd_fft.h"

namespace tolv::codec {

using basic::Frame;

namespace {

bool allZero(const std::vector<float>& v) {
    // An exact compare: any denormal or tiny value counts as non-zero.
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// history := the last B samples of [history | x[0..r)].
void pushHistory(std::vector<float>& history, const float* x, size_t r) {
    // B = 4, history [a b c d], r = 2, x [e f] give [c d e f]; r >= B keeps x's last B; a null x
    // shifts in zeros.
    const size_t b = history.size();
    if (r >= b) {
        if (x) {
            std::copy(x + (r - b), x + r, history.begin());
        } else {
            std::fill(history.begin(), history.end(), 0.0f);
        }
        return;
    }
    std::copy(history.begin() + r, history.end(), history.begin());
    if (x) {
        std::copy(x, x + r, history.end() - r);
    } else {
        std::fill(history.end() - r, history.end(), 0.0f);
    }
}

// window := [zeros(B - r) | history (B) | x[0..r)], 2B samples.
void fillWindow(std::vector<float>& window, const std::vector<float>& history, const float* x, size_t r) {
    const size_t b = history.size();
    // B = 4, r = 2 give [0 0 h0 h1 h2 h3 x0 x1]; with r = B there is no zero lead.
    std::fill(window.begin(), window.begin() + (b - r), 0.0f);
    std::copy(history.begin(), history.end(), window.begin() + (b - r));
    if (x) {
        std::copy(x, x + r, window.begin() + 2 * b - r);
    } else {
        std::fill(window.begin() + 2 * b - r, window.end(), 0.0f);
    }
}

}  // namespace

AmbisonicShe::AmbisonicShe(const std::string& name) : FilterNode(name) {
    fft_ = std::make_shared<util::fft::SimdFft>();
    // setSampleRate sizes the buffers and loads the spectra only when the rate differs from the
    // stored one.
    setSampleRate(DEFAULT_SAMPLE_RATE);
}

// Returns 4 for an accepted model or order, and 0 for "is_reset", an unknown key, a null value or
// an unsupported order; only real changes call updateBuffers, which zeroes the decode histories.
size_t AmbisonicShe::setParam(const std::string& key, const void* value, size_t /*length*/) {
    if (!value) return 0;
    if (key == "is_reset") {
        bool flag;
        std::memcpy(&flag, value, sizeof flag);
        // A host may keep sending the same request: clearing in every block it stays on would cut the stream at
        // every block boundary (a buzz at the block rate).
        if (flag && !resetRequested_) clearHistories();
        resetRequested_ = flag;
        return 0;
    }
    uint32_t v;
    if (key == "hrtf_model") {
        std::memcpy(&v, value, sizeof v);
        if (v != hrtfModel_) {
            hrtfModel_ = v;
            updateBuffers();
        }
        return 4;
    }
    if (key == "headset_model") {
        std::memcpy(&v, value, sizeof v);
        if (v != headsetModel_) {
            // The headset histories are not kept while the stage is off: start it from silence.
            if (headsetModel_ == 0) {
                std::fill(inInvL_.begin(), inInvL_.end(), 0.0f);
                std::fill(inInvR_.begin(), inInvR_.end(), 0.0f);
            }
            headsetModel_ = v;
            updateBuffers();
        }
        return 4;
    }
    if (key == "ambi_order") {
        std::memcpy(&v, value, sizeof v);
        if (!AmbiOrder::isSupported(v)) return 0;
        if (v != ambiOrder_.getOrder()) {
            ambiOrder_.setOrder(v);
            updateBuffers();
        }
        return 4;
    }
    return 0;
}

size_t AmbisonicShe::getParam(const std::string& key, void* value) const {
    if (!value) return 0;
    uint32_t v;
    if (key == "hrtf_model") {
        v = hrtfModel_;
    } else if (key == "headset_model") {
        v = headsetModel_;
    } else if (key == "ambi_order") {
        v = ambiOrder_.getOrder();
    } else {
        return 0;
    }
    std::memcpy(value, &v, sizeof v);
    return 4;
}

bool AmbisonicShe::reset() {
    // Goes through the keys: hrtf model 0, no headset stage and order 3, each of them clearing
    // histories only if it changes.
    setSpecialParam<uint32_t>("hrtf_model", 0);
    setSpecialParam<uint32_t>("headset_model", 0);
    setSpecialParam<uint32_t>("ambi_order", 3);
    return false;
}

void AmbisonicShe::setSampleRate(uint32_t rate) {
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    blockLen_ = AmbisonicSheParams::getFrameLen(rate);
    const size_t b = blockLen_;
    // in_ is shared as the window by decode and headset steps; the others hold 2B spectra or time
    // samples.
    for (auto* v : {&in_, &spectrum_, &product_, &accL_, &accR_, &timeL_, &timeR_}) v->assign(2 * b, 0.0f);
    for (auto* v : {&invFastConvOutL_, &invFastConvOutR_, &inInvL_, &inInvR_}) v->assign(b, 0.0f);
    // B = 0 leaves the transform size as it was; process_ then writes silence.
    if (b > 0) fft_->setSize(2 * b);
    prepareSpectra();
    updateBuffers();
}

void AmbisonicShe::prepareBlocks(uint32_t rate, size_t length) {
    ownFrames_.prepare(2, rate, length);
    sizeHeadsetOutput(length);
}

void AmbisonicShe::sizeHeadsetOutput(size_t n) {
    if (invOutBufferL_.size() == n) return;
    invOutBufferL_.assign(n, 0.0f);
    invOutBufferR_.assign(n, 0.0f);
}

void AmbisonicShe::prepareSpectra() {
    const size_t b = blockLen_;
    for (uint32_t set = 0; set < 2; ++set) {
        // Two decode sets of ENCODE_CHN_NUM channels, each spectrum 2B long, for each ear.
        setSpectraL_[set].assign(AmbisonicSheParams::ENCODE_CHN_NUM, std::vector<float>(2 * b, 0.0f));
        setSpectraR_[set].assign(AmbisonicSheParams::ENCODE_CHN_NUM, std::vector<float>(2 * b, 0.0f));
        AmbisonicSheParams::getDecodeFilter(set, sampleRate_, setSpectraL_[set], setSpectraR_[set]);
    }
    for (uint32_t model = 1; model <= 3; ++model) {
        // Headset models 1 to 3 are kept at index model - 1.
        std::vector<float>& spectrum = headsetSpectra_[model - 1];
        spectrum.assign(2 * b, 0.0f);
        AmbisonicSheParams::getInvFilter(model, sampleRate_, spectrum);
    }
}

void AmbisonicShe::updateBuffers() {
    const size_t k = ambiOrder_.getChannel(), b = blockLen_;
    // Any hrtf model other than 0 selects set 1.
    decodeSet_ = hrtfModel_ == 0 ? 0 : 1;
    // 1 HASK, 2 PELO, any other value RUND (0 runs no headset filter at all).
    headsetFilter_ = headsetModel_ == 1 ? 0 : headsetModel_ == 2 ? 1 : 2;
    // One history of B samples per channel of the order.
    if (prevHrtfBuffer_.size() != k) prevHrtfBuffer_.resize(k);
    for (auto& h : prevHrtfBuffer_) h.assign(b, 0.0f);  // keeps the storage when B stays
}

void AmbisonicShe::clearHistories() {
    for (auto& h : prevHrtfBuffer_) std::fill(h.begin(), h.end(), 0.0f);
    std::fill(inInvL_.begin(), inInvL_.end(), 0.0f);
    std::fill(inInvR_.begin(), inInvR_.end(), 0.0f);
    // in_ is only scratch, but zeroing it keeps all state from before the reset away.
    std::fill(in_.begin(), in_.end(), 0.0f);
}

void AmbisonicShe::update() { process(); }

std::shared_ptr<const Frame> AmbisonicShe::input() const {
    if (inputNodes_.empty() || !inputNodes_.begin()->second) return nullptr;
    return inputNodes_.begin()->second->outputBuffer();
}

void AmbisonicShe::prepareOutput(const Frame& in, size_t n) {
    outputBuffer_ = ownFrames_.next(2, in.getSamplingRate(), n);
}

// A silent block leaves every history all zero, so skipping the convolution keeps the output zero
// and the state unchanged.
bool AmbisonicShe::isSilent(const Frame& in, size_t n, size_t channels) const {
    const float* raw = in.getRaw().data();
    for (size_t i = 0; i < channels * n; ++i) {
        // Written with "not less than" so that a NaN sample counts as sound.
        if (!(std::fabs(raw[i]) < 1e-6f)) return false;
    }
    for (const auto& h : prevHrtfBuffer_) {
        if (!allZero(h)) return false;
    }
    return headsetModel_ == 0 || (allZero(inInvL_) && allZero(inInvR_));
}

void AmbisonicShe::decodeStep(const float* raw, size_t n, size_t channels, size_t s, size_t r, float* left,
                              float* right) {
    const size_t b = blockLen_;
    std::fill(accL_.begin(), accL_.end(), 0.0f);
    std::fill(accR_.begin(), accR_.end(), 0.0f);
    const auto& filtersL = setSpectraL_[decodeSet_];
    const auto& filtersR = setSpectraR_[decodeSet_];
    // Channels past the decode set's spectra are not decoded.
    const size_t k = std::min<size_t>(ambiOrder_.getChannel(), filtersL.size());
    for (size_t c = 0; c < k; ++c) {
        // A channel the frame lacks counts as silence, but its history still shifts in zeros so
        // its tail plays out; once that history is zero, the channel is skipped.
        const float* x = c < channels ? raw + c * n + s : nullptr;
        std::vector<float>& history = prevHrtfBuffer_[c];
        if (!x && allZero(history)) continue;
        fillWindow(in_, history, x, r);
        pushHistory(history, x, r);
        fft_->realFFT(in_.data(), spectrum_.data());
        fft_->multiplyComplexVector(spectrum_.data(), filtersL[c].data(), product_.data());
        // Summing in the frequency domain needs only two inverse transforms per partition,
        // whatever the channel count.
        for (size_t i = 0; i < 2 * b; ++i) accL_[i] += product_[i];
        fft_->multiplyComplexVector(spectrum_.data(), filtersR[c].data(), product_.data());
        for (size_t i = 0; i < 2 * b; ++i) accR_[i] += product_[i];
    }
    fft_->iRealFFT(accL_.data(), timeL_.data());
    fft_->iRealFFT(accR_.data(), timeR_.data());
    // The last r of the 2B output samples are the valid overlap-save result: B = 256 and r = 256
    // give samples 256 to 511.
    std::copy(timeL_.end() - r, timeL_.end(), left + s);
    std::copy(timeR_.end() - r, timeR_.end(), right + s);
}

void AmbisonicShe::headsetStep(const float* ear, size_t r, std::vector<float>& history, std::vector<float>& convOut,
                               float* out) {
    const size_t b = blockLen_;
    fillWindow(in_, history, ear, r);
    pushHistory(history, ear, r);
    fft_->fastConvFilterFreq(in_.data(), headsetSpectra_[headsetFilter_].data(), convOut.data());
    // The last r of the B samples in convOut: B = 256 and r = 100 copy 156 to 255.
    std::copy(convOut.begin() + (b - r), convOut.end(), out);
}

std::shared_ptr<const Frame> AmbisonicShe::process_() {
    auto in = input();
    if (!in) return outputBuffer_;
    const size_t n = in->getBufferLength();
    prepareOutput(*in, n);
    auto& out = outputBuffer_->getRaw();
    std::fill(out.begin(), out.end(), 0.0f);
    // Sized with the first block (and when the block length changes), unless prepareBlocks sized it before,
    // whether or not a headset filter runs, so that switching one on later allocates nothing.
    sizeHeadsetOutput(n);
    const size_t b = blockLen_;
    // Without a transform size, samples, or spectra for every channel of the order, the zeroed
    // frame goes out.
    if (b == 0 || n == 0 || setSpectraL_[decodeSet_].size() < ambiOrder_.getChannel()) return outputBuffer_;
    // Channels beyond the order are ignored; channels the frame does not hold count as silent.
    const size_t channels = std::min<size_t>(
        {in->getChannelCount(), in->getRaw().size() / n, static_cast<size_t>(ambiOrder_.getChannel())});
    if (isSilent(*in, n, channels)) return outputBuffer_;

    const float* raw = in->getRaw().data();
    float* left = out.data();
    float* right = out.data() + n;
    // n = 600 and B = 256 give partitions of 256, 256 and 88 samples.
    for (size_t s = 0; s < n; s += b) decodeStep(raw, n, channels, s, std::min(b, n - s), left, right);

    if (headsetModel_ != 0) {
        // Each partition reads its decoded ear samples into the window before any headset output
        // is written; the results are collected apart and copied over the ears after the last
        // partition.
        for (size_t s = 0; s < n; s += b) {
            const size_t r = std::min(b, n - s);
            headsetStep(left + s, r, inInvL_, invFastConvOutL_, invOutBufferL_.data() + s);
            headsetStep(right + s, r, inInvR_, invFastConvOutR_, invOutBufferR_.data() + s);
        }
        std::copy(invOutBufferL_.begin(), invOutBufferL_.end(), left);
        std::copy(invOutBufferR_.begin(), invOutBufferR_.end(), right);
    }
    return outputBuffer_;
}

std::shared_ptr<const Frame> AmbisonicShe::bypass_() {
    auto in = input();
    if (!in) return outputBuffer_;
    const size_t n = in->getBufferLength();
    prepareOutput(*in, n);
    auto& out = outputBuffer_->getRaw();
    const auto& raw = in->getRaw();
    // With fewer values than n, the rest is zeros; the same n samples then go to the right ear.
    const size_t w = std::min(n, raw.size());  // the omnidirectional channel, as far as the frame holds it
    std::copy(raw.begin(), raw.begin() + w, out.begin());
    std::fill(out.begin() + w, out.begin() + n, 0.0f);
    std::copy(out.begin(), out.begin() + n, out.begin() + n);
    if (n > 0 && blockLen_ > 0) {
        const size_t channels = std::min<size_t>({in->getChannelCount(), raw.size() / n, prevHrtfBuffer_.size()});
        // Feeding the histories with the whole block keeps their last B samples, so switching the
        // decode back on goes on from recent input.
        for (size_t c = 0; c < channels; ++c) pushHistory(prevHrtfBuffer_[c], raw.data() + c * n, n);
    }
    return outputBuffer_;
}

}  // namespace tolv::codec
