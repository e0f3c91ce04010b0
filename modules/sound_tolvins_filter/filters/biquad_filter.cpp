#include "filters/biquad_filter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "basic/simd_util.h"
#include "filters/biquad_lanes.h"
#include "filters/biquad_lanes_wide.h"
#include "filters/frame_reuse.h"
#include "utility/simd/denormals.h"

namespace tolv::filters {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSmallest = 0.00001;

void flushState(float& z1, float& z2) {
    z1 = simd::flushTiny(z1);
    z2 = simd::flushTiny(z2);
}

bool finite(const std::array<float, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Both poles of 1 + a1 z^-1 + a2 z^-2 strictly inside the unit circle.
bool stable(float a1, float a2) { return std::fabs(a2) < 1.0f && std::fabs(a1) < 1.0f + a2; }

}  // namespace

BiQuadFilter::BiQuadFilter(const std::string& name) : FilterNode(name) {}

BiQuadFilter::~BiQuadFilter() = default;

size_t BiQuadFilter::setParam(const std::string& key, const void* value, size_t /*size*/) {
    if (value == nullptr) return 0;
    Param p;
    std::memcpy(&p, value, sizeof(p));
    if (key == "peak") return setPK(p.gain, p.fc, p.q);
    if (key == "low_shelving") return setLS(p.gain, p.fc, p.q);
    if (key == "high_shelving") return setHS(p.gain, p.fc, p.q);
    if (key == "low_pass") return setLP(p.gain, p.fc, p.q);
    if (key == "high_pass") return setHP(p.gain, p.fc, p.q);
    return 0;
}

size_t BiQuadFilter::getParam(const std::string& key, void* out) const {
    if (out == nullptr) return 0;
    auto write = [out](std::initializer_list<float> values) {
        std::copy(values.begin(), values.end(), static_cast<float*>(out));
        return values.size() * sizeof(float);
    };
    if (key == "gain") return write({gain_});
    if (key == "fc") return write({fc_});
    if (key == "q") return write({q_});
    if (key == "param") return write({gain_, fc_, q_});
    if (key == "a") return write({a_[0], a_[1], a_[2]});
    if (key == "b") return write({b_[0], b_[1], b_[2]});
    if (key == "coeffs") return write({a_[1], a_[2], b_[0], b_[1], b_[2]});
    return 0;
}

bool BiQuadFilter::reset() {
    setPassThrough();
    clearState();
    return false;
}

void BiQuadFilter::setSampleRate(uint32_t rate) {
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    reset();
}

size_t BiQuadFilter::setPK(float gain, float fc, float q) {
    // Asking again for the arguments already stored changes nothing, whichever shape stored them.
    if (gain == gain_ && fc == fc_ && q == q_) return 0;
    return design(Shape::Peak, gain, fc, q);
}
size_t BiQuadFilter::setLS(float gain, float fc, float q) { return design(Shape::LowShelf, gain, fc, q); }
size_t BiQuadFilter::setHS(float gain, float fc, float q) { return design(Shape::HighShelf, gain, fc, q); }
size_t BiQuadFilter::setLP(float gain, float fc, float q) { return design(Shape::LowPass, gain, fc, q); }
size_t BiQuadFilter::setHP(float gain, float fc, float q) { return design(Shape::HighPass, gain, fc, q); }

bool BiQuadFilter::validateArgs(float gain, float fc, float q) const {
    // A cut or boost of (almost) 0 dB is no design; NaN fails every comparison and is refused with it.
    if (!(std::fabs(static_cast<double>(gain)) >= kSmallest)) return false;
    return validateArgsHLPass(fc, q);
}

bool BiQuadFilter::validateArgsHLPass(float fc, float q) const {
    // Negative frequencies and quality factors would put the poles outside the unit circle: refused like zero.
    if (!(static_cast<double>(fc) >= kSmallest) || !(static_cast<double>(q) >= kSmallest)) return false;
    if (!std::isfinite(q)) return false;
    const double rate = static_cast<double>(static_cast<float>(sampleRate_));
    return !(2.0 * static_cast<double>(fc) > rate);
}

double BiQuadFilter::calA(float gain, double divisor) { return std::pow(10.0, static_cast<double>(gain) / divisor); }

double BiQuadFilter::calW0(float fc) const {
    return kTwoPi * static_cast<double>(fc) / static_cast<double>(sampleRate_);
}

BiQuadFilter::Raw BiQuadFilter::rawCoefficients(Shape shape, float gain, float fc, float q) const {
    const double w0 = calW0(fc);
    const double cs = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * static_cast<double>(q));
    switch (shape) {
        case Shape::Peak: {
            const double A = calA(gain, 40.0);
            return {1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A};
        }
        case Shape::LowShelf: {
            const double A = calA(gain, 40.0);
            const double s = 2 * std::sqrt(A) * alpha;
            return {A * ((A + 1) - (A - 1) * cs + s), 2 * A * ((A - 1) - (A + 1) * cs),
                    A * ((A + 1) - (A - 1) * cs - s), (A + 1) + (A - 1) * cs + s,
                    -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - s};
        }
        case Shape::HighShelf: {
            const double A = calA(gain, 40.0);
            const double s = 2 * std::sqrt(A) * alpha;
            return {A * ((A + 1) + (A - 1) * cs + s), -2 * A * ((A - 1) + (A + 1) * cs),
                    A * ((A + 1) + (A - 1) * cs - s), (A + 1) - (A - 1) * cs + s,
                    2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - s};
        }
        case Shape::LowPass: {
            const double G = calA(gain, 20.0);
            return {G * (1 - cs) / 2, G * (1 - cs), G * (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
        }
        case Shape::HighPass: {
            const double G = calA(gain, 20.0);
            return {G * (1 + cs) / 2, -G * (1 + cs), G * (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
        }
    }
    return {1, 0, 0, 1, 0, 0};
}

float BiQuadFilter::nyquistGain(Shape shape, float gain) {
    switch (shape) {
        case Shape::LowPass: return static_cast<float>(calA(gain, 20.0));
        case Shape::LowShelf: return static_cast<float>(calA(gain, 20.0));  // A squared
        case Shape::HighPass: return 0.0f;
        case Shape::Peak:
        case Shape::HighShelf: return 1.0f;
    }
    return 1.0f;
}

size_t BiQuadFilter::design(Shape shape, float gain, float fc, float q) {
    const bool valid = (shape == Shape::LowPass || shape == Shape::HighPass) ? validateArgsHLPass(fc, q)
                                                                             : validateArgs(gain, fc, q);
    if (!valid) {
        reset();
        return 0;
    }
    // The design in force asked for again (an owner sets its keys every block): the same arithmetic would give
    // the same coefficients, so nothing changes and nothing needs computing.
    if (designed_ && shape == shape_ && gain == gain_ && fc == fc_ && q == q_) return kAccepted;

    std::array<float, 3> a{1.0f, 0.0f, 0.0f};
    std::array<float, 3> b{};
    if (2.0 * static_cast<double>(fc) == static_cast<double>(static_cast<float>(sampleRate_))) {
        // At exactly half the rate every design degenerates to a double pole at z = -1 over a double zero at the
        // same place; the recursion would grow without bound. Its exact response there is a constant gain.
        b = {nyquistGain(shape, gain), 0.0f, 0.0f};
    } else {
        const Raw r = rawCoefficients(shape, gain, fc, q);
        a = {1.0f, static_cast<float>(r.a1 / r.a0), static_cast<float>(r.a2 / r.a0)};
        b = {static_cast<float>(r.b0 / r.a0), static_cast<float>(r.b1 / r.a0), static_cast<float>(r.b2 / r.a0)};
    }
    // A design whose coefficients overflow, or whose poles land on or outside the unit circle once rounded to
    // single precision (an enormous q, or a corner within a hair of 0 Hz), would never settle: refused.
    if (!finite(a) || !finite(b) || !stable(a[1], a[2])) {
        reset();
        return 0;
    }

    gain_ = gain;
    fc_ = fc;
    q_ = q;
    a_ = a;
    b_ = b;
    shape_ = shape;
    designed_ = true;
    return kAccepted;
}

void BiQuadFilter::setPassThrough() {
    designed_ = false;
    a_ = {1.0f, 0.0f, 0.0f};
    b_ = {1.0f, 0.0f, 0.0f};
    gain_ = 0.0f;
    fc_ = 0.0f;
    q_ = 1.0f;
}

void BiQuadFilter::clearState() {
    z1_ = 0.0f;
    z2_ = 0.0f;
}

namespace {

template <size_t N>
bool sameBits(const std::array<float, N>& a, const std::array<float, N>& b) {
    return std::memcmp(a.data(), b.data(), sizeof a) == 0;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// No frame, made when the library is loaded (a static made in a block registers its destruction there).
const std::shared_ptr<basic::Frame> kNoFrame;

// The frame of a node's first input as that node holds it (null when there is none): the input does not run while
// this node does, so the frame stays held there without a reference count of this node's own.
const std::shared_ptr<basic::Frame>& firstInputHeld(const basic::FilterNode::InputTable& inputs) {
    if (inputs.empty() || !inputs.begin()->second) return kNoFrame;
    return inputs.begin()->second->outputFrame();
}

}  // namespace

void BiQuadFilter::prepareSideBySide(BiQuadFilter* const* filters, std::shared_ptr<const basic::Frame>* inputs,
                                     size_t count) {
    count = std::min(count, kMaxBiquadLanes);
    if (count == 0) return;
    const size_t length = inputs[0] ? inputs[0]->getBufferLength() : 0;
    // Every lane runs the same length over a whole mono block.
    for (size_t k = 0; k < count; ++k) {
        const auto& in = inputs[k];
        if (!in || in->getBufferLength() != length || in->getRaw().size() != length) return;
    }
    BiquadLane lanes[kMaxBiquadLanes];
    for (size_t k = 0; k < count; ++k) {
        BiQuadFilter& f = *filters[k];
        Prepared& p = f.prepared_;
        p.valid = false;
        p.in = std::move(inputs[k]);
        const basic::Frame& in = *p.in;
        // The block goes straight into the frame that the filter's next processed block publishes. A frame kept
        // from a block run ahead but never taken (the path went on bypassed) is let go of first: held here, it
        // would leave the turns no free frame.
        p.y.reset();
        p.y = f.ownFrames_.next(in);
        BiquadLane& lane = lanes[k];
        lane.last = {f.lastA_[1], f.lastA_[2], f.lastB_[0], f.lastB_[1], f.lastB_[2]};
        lane.next = {f.a_[1], f.a_[2], f.b_[0], f.b_[1], f.b_[2]};
        lane.steady = f.a_ == f.lastA_ && f.b_ == f.lastB_;
        lane.z1 = f.z1_;
        lane.z2 = f.z2_;
        lane.x = in.getRaw().data();
        lane.y = p.y->getRaw().data();
    }
    // Eight filters fill one wide vector where the processor has them; otherwise two 4-lane vectors interleave.
    if (count > 4 && wide::available())
        wide::runBiquadLanes(lanes, count, length);
    else
        runBiquadLanes<simd::Native>(lanes, count, length);
    for (size_t k = 0; k < count; ++k) {
        BiQuadFilter& f = *filters[k];
        Prepared& p = f.prepared_;
        p.valid = true;
        p.length = length;
        p.a = f.a_;
        p.b = f.b_;
        p.lastA = f.lastA_;
        p.lastB = f.lastB_;
        p.z1 = f.z1_;
        p.z2 = f.z2_;
        p.endZ1 = lanes[k].z1;
        p.endZ2 = lanes[k].z2;
    }
}

std::shared_ptr<const basic::Frame> BiQuadFilter::blockRunAhead() const {
    return prepared_.valid ? prepared_.y : nullptr;
}

bool BiQuadFilter::takePrepared(const basic::Frame& in, size_t length, float& z1, float& z2) {
    Prepared& p = prepared_;
    // Neither frame stays held here: the input goes back to its owner, the output frame to the turns of ownFrames_.
    const std::shared_ptr<const basic::Frame> ranFrom = std::move(p.in);
    std::shared_ptr<basic::Frame> y = std::move(p.y);
    if (!p.valid) return false;
    p.valid = false;
    const float* x = in.getRaw().data();
    const bool same = ranFrom && y && y == ownFrames_.current() && p.length == length &&
                      in.getBufferLength() == length && in.getRaw().size() == length &&
                      in.getSamplingRate() == y->getSamplingRate() && y->getRaw().size() == length &&
                      sameBits(p.a, a_) && sameBits(p.b, b_) && sameBits(p.lastA, lastA_) &&
                      sameBits(p.lastB, lastB_) && sameBits(p.z1, z1_) && sameBits(p.z2, z2_) &&
                      (ranFrom.get() == &in || length == 0 ||
                       std::memcmp(ranFrom->getRaw().data(), x, length * sizeof(float)) == 0);
    if (!same) return false;
    outputBuffer_ = std::move(y);
    z1 = p.endZ1;
    z2 = p.endZ2;
    return true;
}

void BiQuadFilter::fitPrepared(const basic::Frame& in) { ownFrames_.prepare(in); }

bool BiQuadFilter::bypassSettled(const basic::Frame& in) const {
    return isBypassed_ && !lastStatus_ && !prepared_.valid && bypassShape_.same(in) && sameBits(lastA_, a_) &&
           sameBits(lastB_, b_);
}

std::shared_ptr<const basic::Frame> BiQuadFilter::bypass_() {
    prepared_.valid = false;
    prepared_.in.reset();
    prepared_.y.reset();
    const auto& in = firstInputHeld(inputNodes_);
    if (in) {
        fitPrepared(*in);
        bypassShape_.remember(*in);
        outputBuffer_ = in;
    } else {
        bypassShape_.forget();
    }
    lastA_ = a_;
    lastB_ = b_;
    lastStatus_ = false;
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> BiQuadFilter::process_() {
    const auto& inFrame = firstInputHeld(inputNodes_);
    if (!inFrame) return outputBuffer_;
    fitPrepared(*inFrame);
    const auto& x = inFrame->getRaw();
    const size_t length = std::min(inFrame->getBufferLength(), x.size());

    const bool steady = a_ == lastA_ && b_ == lastB_;
    // Every kBiquadFlushEvery samples the state is flushed: a tail decaying towards silence stops at zero instead of
    // running on through subnormal numbers, which would slow every sample of it many times over. Between two
    // flushes a state below 1e-20 cannot fall far into them, and the check stays off the recursion's path.
    float z1 = z1_;
    float z2 = z2_;
    lastBlockRanAhead_ = takePrepared(*inFrame, length, z1, z2);
    // A frame of our own: the one the block run ahead already filled, or the next one free.
    if (!lastBlockRanAhead_) outputBuffer_ = ownFrames_.next(*inFrame);
    auto& y = outputBuffer_->getRaw();
    if (lastBlockRanAhead_) {
        // Run ahead side by side with other filters, from this very input, coefficients and state.
    } else if (steady) {
        const float a1 = a_[1], a2 = a_[2], b0 = b_[0], b1 = b_[1], b2 = b_[2];
        for (size_t i = 0; i < length; ++i) {
            const float w = x[i] - a1 * z1 - a2 * z2;
            y[i] = b0 * w + b1 * z1 + b2 * z2;
            z2 = z1;
            z1 = w;
            if (i % kBiquadFlushEvery == kBiquadFlushEvery - 1) flushState(z1, z2);
        }
    } else if (length > 0) {
        // Each coefficient moves from its last to its current value: sample 0 uses the last set, sample L - 1 the
        // current one. The increments are added up from 0, so a one-sample block uses the last set alone.
        const std::array<float, 5> last{lastA_[1], lastA_[2], lastB_[0], lastB_[1], lastB_[2]};
        const std::array<float, 5> next{a_[1], a_[2], b_[0], b_[1], b_[2]};
        std::array<float, 5> step{};
        std::array<float, 5> acc{};
        if (length > 1) {
            const float span = static_cast<float>(length - 1);
            for (size_t k = 0; k < 5; ++k) step[k] = (next[k] - last[k]) / span;
        }
        for (size_t i = 0; i < length; ++i) {
            const float a1 = last[0] + acc[0], a2 = last[1] + acc[1];
            const float b0 = last[2] + acc[2], b1 = last[3] + acc[3], b2 = last[4] + acc[4];
            const float w = x[i] - a1 * z1 - a2 * z2;
            y[i] = b0 * w + b1 * z1 + b2 * z2;
            z2 = z1;
            z1 = w;
            // Unrolled, so that the sums stay in registers.
#pragma GCC unroll 5
            for (size_t k = 0; k < 5; ++k) acc[k] += step[k];
            if (i % kBiquadFlushEvery == kBiquadFlushEvery - 1) flushState(z1, z2);
        }
    }
    // A block run ahead had its samples that are not finite zeroed as the lanes wrote them, in this very frame.
    if (!lastBlockRanAhead_) basic::zeroNonFiniteWithSimd(y.data(), length);
    // One bad input sample must not silence the filter for ever: a state that is no longer finite is cleared at
    // the end of the block that produced it.
    if (!std::isfinite(z1) || !std::isfinite(z2)) {
        z1 = 0.0f;
        z2 = 0.0f;
    }
    flushState(z1, z2);
    z1_ = z1;
    z2_ = z2;
    lastA_ = a_;
    lastB_ = b_;
    lastStatus_ = true;
    return outputBuffer_;
}

}  // namespace tolv::filters
