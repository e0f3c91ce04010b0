#include "effects/occlusion.h"

#include <algorithm>
#include <cstring>

#include "effects/effect_support.h"
#include "filters/biquad_filter.h"
#include "filters/frame_reuse.h"
#include "filters/gain_filter.h"

namespace tolv::effects {

Occlusion::Occlusion(const std::string& name)
    : FilterNode(name),
      hsf_(std::make_shared<filters::BiQuadFilter>(name + "_hsf")),
      lpf_(std::make_shared<filters::BiQuadFilter>(name + "_lpf")),
      coverPathGainFilter_(std::make_shared<filters::GainFilter>(name + "_coverPathGain")),
      directGainFilter_(std::make_shared<filters::GainFilter>(name + "_directGain")),
      co_(std::make_shared<filters::ConstantOutput>("constant", nullptr)) {
    inFrame_.next(1, detail::kInitialRate, detail::kInitialLength);
    mix_.resize(detail::kInitialLength);
    co_->connect(hsf_);
    hsf_->connect(lpf_);
    lpf_->connect(coverPathGainFilter_);
    co_->connect(directGainFilter_);
    reset();
}

Occlusion::~Occlusion() = default;

filters::BiQuadFilter& Occlusion::highShelf() {
    unsettle();
    return static_cast<filters::BiQuadFilter&>(*hsf_);
}
filters::BiQuadFilter& Occlusion::lowPass() {
    unsettle();
    return static_cast<filters::BiQuadFilter&>(*lpf_);
}

void Occlusion::setSampleRate(uint32_t rate) {
    unsettle();
    hsf_->setSampleRate(rate);
    lpf_->setSampleRate(rate);
    coverPathGainFilter_->setSampleRate(rate);
    directGainFilter_->setSampleRate(rate);
    // The gain keys act only on a change, so a gain dropped here would not come back when the same value is
    // set again: the gains in force stay in force across a rate change.
    const float cover = coverHanded_;
    const float direct = directHanded_;
    reset();
    handCoverGain(cover);
    handDirectGain(direct);
}

bool Occlusion::reset() {
    handCoverGain(0.0f);
    handDirectGain(1.0f);
    return true;
}

void Occlusion::handCoverGain(float gain) {
    unsettle();
    if (coverPathGainFilter_->setParam("gain", &gain, sizeof gain) != 0) coverHanded_ = gain;
}

void Occlusion::handDirectGain(float gain) {
    unsettle();
    if (directGainFilter_->setParam("gain", &gain, sizeof gain) != 0) directHanded_ = gain;
}

void Occlusion::setOccPath(float absorb) {
    const uint32_t mode = (absorb < 0.5f) ? 0u : 1u;  // not a number: frequency-free
    if (mode == occMode_) return;
    unsettle();
    lastOccMode_ = occMode_;
    occMode_ = mode;
    // The frequency-dependent path's own nodes rest until the kind switches back: they keep no working frame.
    if (occMode_ != 0) {
        for (const auto* node : {&hsf_, &lpf_, &coverPathGainFilter_}) (*node)->dropOutput();
    }
    // Both paths share the direct gain filter, and the gain keys act only on a change: the gain of the path now
    // chosen must be put back in force, or the other path's gain would stay after a switch and back.
    handDirectGain(occMode_ == 0 ? directGain_ : freeGain_);
}

void Occlusion::setFreeGain(float gain) {
    if (gain == freeGain_) return;
    freeGain_ = gain;
    handDirectGain(freeGain_);
}

void Occlusion::setBiquadHSF(float gain, float freq, float q) { highShelf().setHS(gain, freq, q); }

void Occlusion::setBiquadLPF(float gain, float freq, float q) { lowPass().setLP(gain, freq, q); }

void Occlusion::setLfGain(float gain) {
    if (gain == lfGain_) return;
    lfGain_ = gain;
    coverPathGain_ = lfGain_ * coverGain_;
    handCoverGain(coverPathGain_);
}

void Occlusion::setCoverGain(float drywet) {
    if (drywet == coverGain_) return;
    coverGain_ = drywet;
    coverPathGain_ = lfGain_ * coverGain_;
    directGain_ = 1.0f - coverGain_;
    handCoverGain(coverPathGain_);
    handDirectGain(directGain_);
}

void Occlusion::settleBypassed(uint32_t rate, size_t length) {
    // Only a new element: its first block would find the frequency-dependent path, and no processed block before.
    if (lastOccStatus_ || occMode_ != 0 || rate == 0 || length == 0) return;
    // The working frame such a block fills and feeds to the inner nodes; its samples are never heard (a settled
    // bypassed block hands its input on), so none are copied into it.
    detail::workFrame(inFrame_, samplingRate_, inBufLen_, rate, length);
    co_->setOutputBuffer(inFrame_.current());
    detail::ensureConnected(co_, hsf_);
    detail::ensureConnected(hsf_, lpf_);
    detail::ensureConnected(lpf_, coverPathGainFilter_);
    detail::ensureConnected(co_, directGainFilter_);
    runInnerNodesBypassed();
    settledFor_.remember(*inFrame_.current());
    settledAhead_ = true;
}

void Occlusion::standAsNew() {
    // What the bypassed block run ahead left that a processed block reads is put back as in a new element: the
    // inner nodes no longer bypassed, the filters ramping from silence rather than from the coefficients that
    // block passed over. Every other trace of it leaves a block as it would be; a bypassed block that comes after
    // all runs the inner nodes again, as a new element's first one does.
    settledAhead_ = false;
    setFreqDepPath(false);
    static_cast<filters::BiQuadFilter&>(*hsf_).forgetBypass();
    static_cast<filters::BiQuadFilter&>(*lpf_).forgetBypass();
}

void Occlusion::setFreqDepPath(bool bypassed) {
    // The flags alone: a settling made ahead is given up by the block that next prepares its frames, before the
    // inner nodes run.
    settledFor_.forget();
    hsf_->setBypassed(bypassed);
    lpf_->setBypassed(bypassed);
    coverPathGainFilter_->setBypassed(bypassed);
    directGainFilter_->setBypassed(bypassed);
    bypassStatus_ = bypassed;
}

void Occlusion::setFreqFreePath(bool bypassed) {
    settledFor_.forget();
    directGainFilter_->setBypassed(bypassed);
    bypassStatus_ = bypassed;
}

size_t Occlusion::setParam(const std::string& key, const void* value, size_t size) {
    float v;
    if (!detail::readValue(value, size, v)) return size;
    if (detail::keyIs(key, "absorb")) {
        setOccPath(v);
    } else if (detail::keyIs(key, "free_gain")) {
        setFreeGain(v);
    } else if (detail::keyIs(key, "hsf_gain")) {
        hsfGain_ = v;
        setBiquadHSF(hsfGain_, hsfFreq_, hsfQ_);
    } else if (detail::keyIs(key, "hsf_freq")) {
        hsfFreq_ = v;
        setBiquadHSF(hsfGain_, hsfFreq_, hsfQ_);
    } else if (detail::keyIs(key, "hsf_q")) {
        hsfQ_ = v;
        setBiquadHSF(hsfGain_, hsfFreq_, hsfQ_);
    } else if (detail::keyIs(key, "lpf_freq")) {
        lpfFreq_ = v;
        setBiquadLPF(lpfGain_, lpfFreq_, lpfQ_);
    } else if (detail::keyIs(key, "lpf_q")) {
        lpfQ_ = v;
        setBiquadLPF(lpfGain_, lpfFreq_, lpfQ_);
    } else if (detail::keyIs(key, "lf_gain")) {
        setLfGain(v);
    } else if (detail::keyIs(key, "drywet")) {
        setCoverGain(v);
    }
    return size;
}

size_t Occlusion::getParam(const std::string& key, void* value) const {
    if (value == nullptr) return 0;
    const float* field = nullptr;
    if (key == "absorb")
        field = &absorbMode_;
    else if (key == "free_gain")
        field = &freeGain_;
    else if (key == "hsf_gain")
        field = &hsfGain_;
    else if (key == "hsf_freq")
        field = &hsfFreq_;
    else if (key == "hsf_q")
        field = &hsfQ_;
    else if (key == "lpf_freq")
        field = &lpfFreq_;
    else if (key == "lpf_q")
        field = &lpfQ_;
    else if (key == "lf_gain")
        field = &lfGain_;
    else if (key == "drywet")
        field = &coverGain_;
    if (field == nullptr) return 0;
    std::memcpy(value, field, sizeof *field);
    return sizeof *field;
}

void Occlusion::prepareBlocks(uint32_t rate, size_t length) {
    inFrame_.prepare(1, rate, length);
    ownOutput_.prepare(1, rate, length);
    if (mix_.size() < length) mix_.resize(length);
    for (const auto* node : {&hsf_, &lpf_, &coverPathGainFilter_, &directGainFilter_})
        (*node)->prepareBlocks(rate, length);
}

void Occlusion::prepare(const basic::Frame& in) {
    unsettle();
    const size_t n = in.getBufferLength();
    const size_t rate = in.getSamplingRate();
    detail::copyMono(in, detail::workFrame(inFrame_, samplingRate_, inBufLen_, rate, n));
    // Grows only with the block length: a shorter block uses the start of it.
    if (mix_.size() < n) mix_.resize(n);
    ownOutput_.next(1, rate, n);
    co_->setOutputBuffer(inFrame_.current());
    detail::ensureConnected(co_, hsf_);
    detail::ensureConnected(hsf_, lpf_);
    detail::ensureConnected(lpf_, coverPathGainFilter_);
    detail::ensureConnected(co_, directGainFilter_);
}

const float* Occlusion::runFreqDependent(size_t length) { return runFreqDependent(length, mix_.data()); }

const float* Occlusion::runFreqDependent(size_t length, float* mix) {
    hsf_->process();
    lpf_->process();
    coverPathGainFilter_->process();
    directGainFilter_->process();
    const float* dry = inFrame_.current()->getRaw().data();
    const float* cover = detail::innerSamples(*coverPathGainFilter_, length, dry);
    const float* direct = detail::innerSamples(*directGainFilter_, length, dry);
    for (size_t i = 0; i < length; ++i) mix[i] = cover[i] + direct[i];
    return mix;
}

const float* Occlusion::runDirect(size_t length) {
    directGainFilter_->process();
    return detail::innerSamples(*directGainFilter_, length, inFrame_.current()->getRaw().data());
}

std::shared_ptr<const basic::Frame> Occlusion::process_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    prepare(*in);
    const size_t n = in->getBufferLength();
    const float* x = inFrame_.current()->getRaw().data();
    float* y = ownOutput_.current()->getRaw().data();
    if (occMode_ == 0) {
        setFreqDepPath(false);
        if (!lastOccStatus_) {
            detail::fadeToWet(x, runFreqDependent(n), y, n);
        } else {
            // A block that is all wet is summed straight into the output frame.
            runFreqDependent(n, y);
        }
    } else {
        if (bypassStatus_) setFreqFreePath(false);
        const float* direct = runDirect(n);
        std::copy(direct, direct + n, y);
    }
    lastOccStatus_ = true;
    outputBuffer_ = ownOutput_.current();
    return outputBuffer_;
}

bool Occlusion::innerNodesSettled(const basic::Frame& in) const {
    // The inner nodes run over a mono working copy of the input's length and rate.
    const auto copy = inFrame_.current();
    if (!copy || copy->getChannelCount() != 1 || copy->getSamplingRate() != in.getSamplingRate() ||
        copy->getBufferLength() != in.getBufferLength())
        return false;
    const auto& direct = static_cast<const filters::GainFilter&>(*directGainFilter_);
    if (!direct.bypassSettled(*copy)) return false;
    if (occMode_ != 0) return true;
    const auto& cover = static_cast<const filters::GainFilter&>(*coverPathGainFilter_);
    return static_cast<const filters::BiQuadFilter&>(*hsf_).bypassSettled(*copy) &&
           static_cast<const filters::BiQuadFilter&>(*lpf_).bypassSettled(*copy) && cover.bypassSettled(*copy);
}

void Occlusion::runInnerNodesBypassed() {
    if (occMode_ == 0) {
        if (!bypassStatus_) setFreqDepPath(true);
        hsf_->process();
        lpf_->process();
        coverPathGainFilter_->process();
        directGainFilter_->process();
    } else {
        if (!bypassStatus_) setFreqFreePath(true);
        directGainFilter_->process();
    }
}

std::shared_ptr<const basic::Frame> Occlusion::bypass_() {
    auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    if (!lastOccStatus_ && bypassStatus_ && (settledFor_.same(*in) || innerNodesSettled(*in))) {
        // Bypassed inner nodes that already passed a block of this shape on, with nothing changed since: running
        // them again would change none of their state, so the input's own frame is handed on as it is (moved: the
        // reference taken above is the one handed on). A settling made ahead is now what this block left.
        settledAhead_ = false;
        settledFor_.remember(*in);
        outputBuffer_ = std::const_pointer_cast<basic::Frame>(std::move(in));
        return outputBuffer_;
    }
    prepare(*in);
    const size_t n = in->getBufferLength();
    const float* x = inFrame_.current()->getRaw().data();
    float* y = ownOutput_.current()->getRaw().data();
    if (lastOccStatus_) {
        const float* wet = nullptr;
        if (occMode_ == 0) {
            setFreqDepPath(false);
            wet = runFreqDependent(n);
        } else {
            setFreqFreePath(false);
            wet = runDirect(n);
        }
        detail::fadeToDry(x, wet, y, n);
    } else {
        runInnerNodesBypassed();
        std::copy(x, x + n, y);
        // The blocks that follow may hand the input on without touching the working frames: both frames of each
        // are made now, so that processing resumes without allocating.
        inFrame_.prepare(*inFrame_.current());
        ownOutput_.prepare(*ownOutput_.current());
    }
    lastOccStatus_ = false;
    outputBuffer_ = ownOutput_.current();
    return outputBuffer_;
}

}  // namespace tolv::effects
