/*
 * Limits each block in procBuffer: it finds the block's extremes, derives the gain that puts the
 * larger one on the threshold, and ramps from the previous block's gain, kept in prevWeight_, to
 * that gain. process_ and bypass_ both fill a frame taken through prepareOutput, but only process_
 * runs the limiter and refreshes the recorded shape.
 */
#include "filters/drc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/drc_kernels.h"
#include "filters/frame_reuse.h"

namespace tolv::filters {

using kernels::finiteOrZero;

Drc::Drc(const std::string& name) : FilterNode(name) {}

Drc::~Drc() = default;

// A missing value or another key changes nothing but still returns the size.
size_t Drc::setParam(const std::string& key, const void* value, size_t size) {
    if (value != nullptr && (key == "block_len" || key == "chn_number")) {
        int32_t v;
        std::memcpy(&v, value, sizeof(v));
        (key == "block_len" ? blockLen_ : chn_) = v;
        prevWeight_ = 1.0f;
    }
    return size;
}

size_t Drc::getParam(const std::string& /*key*/, void* /*value*/) const { return 0; }

bool Drc::reset() {
    prevWeight_ = 1.0f;
    return true;
}

void Drc::setSampleRate(uint32_t /*rate*/) {}

void Drc::copyFrom(const std::shared_ptr<basic::Filter>& filter) {
    if (auto other = std::dynamic_pointer_cast<Drc>(filter)) prevWeight_ = other->prevWeight_;
}

void Drc::procBuffer(const float* in, float* out, size_t n) {
    if (n == 0) return;

    // The smallest sample (its first occurrence) and the largest (its last occurrence); where it lies matters only
    // for the extreme that sets the gain.
    float smallest = 0.0f, largest = 0.0f;
    kernels::blockExtremes<simd::Native>(in, n, smallest, largest);
    const float A = std::fabs(smallest);
    const float Z = std::fabs(largest);

    float g1 = 1.0f;
    bool peaked = false;
    size_t k = 0;
    // A negative peak wins only when it is strictly larger in magnitude, so a tie goes to the
    // positive one. Example: extremes -1.84 and 0.5 give g1 = 0.92 / 1.84 = 0.5, with k at the
    // first -1.84.
    if (A > kThreshold && A > Z) {
        g1 = kThreshold / A;
        k = kernels::firstIndexOf(in, n, smallest);
        peaked = true;
    } else if (Z > kThreshold && Z >= A) {
        g1 = kThreshold / Z;
        k = kernels::lastIndexOf(in, n, largest);
        peaked = true;
    }

    // 64-bit: the ramp may span half of a very long block, and P x P must not overflow.
    int64_t P = static_cast<int64_t>(n / 2);
    // Example: n = 1024 with the peak at k = 30 gives P = min(512, 31) = 31, which is made even as
    // 30 and then raised to 48.
    if (peaked && g1 > prevWeight_) {
        // A rising gain may reach its target by the peak, but no faster than over the shortest rise.
        P = std::min<int64_t>(P, static_cast<int64_t>(k) + 1);
        P -= P % 2;
        P = std::max(P, kShortestRise);
    }

    // An unchanged gain needs neither a ramp nor clipping.
    if (g1 == prevWeight_) {
        kernels::scaleAsRead<simd::Native>(in, out, n, g1);
    } else {
        const float g0 = prevWeight_;
        // The first half gives g0 + 2(g1 - g0)(i/P)^2, and the second half mirrors it: the two
        // meet at the midpoint when i = P/2 and reach g1 when i = P. Example: g0 = 1, g1 = 0.5, P
        // = 100 gives 0.75 at i = 50 and 0.5 at i = 100. With P = 0, every sample takes g1 at
        // once.
        const float l = (g1 - g0) * 0.5f;
        const float k2 = P > 0 ? (1.0f / static_cast<float>(P * P)) * (4.0f * l) : 0.0f;
        const float k1 = P > 0 ? 8.0f * l / static_cast<float>(P) : 0.0f;
        const float c0 = g1 - 4.0f * l;
        const int64_t half = P / 2;
        for (size_t s = 0; s < n; ++s) {
            const int64_t i = static_cast<int64_t>(s);
            float g;
            if (i < half) {
                g = k2 * static_cast<float>(i) * static_cast<float>(i) + g0;
            } else if (i < P) {
                g = c0 + k1 * static_cast<float>(i) - k2 * static_cast<float>(i * i);
            } else {
                g = g1;
            }
            out[s] = std::clamp(g * finiteOrZero(in[s]), -kClip, kClip);
        }
    }
    // The next block starts its ramp from this target.
    prevWeight_ = g1;
}

bool Drc::prepareOutput(const basic::Frame& in) {
    // The comparison is made against the last block's frame, before next() replaces it.
    const bool reshaped = !outputBuffer_ || outputBuffer_->getChannelCount() != in.getChannelCount() ||
                          outputBuffer_->getBufferLength() != in.getBufferLength() ||
                          outputBuffer_->getRaw().size() != in.getRaw().size();
    outputBuffer_ = ownFrames_.next(in);
    return reshaped;
}

std::shared_ptr<const basic::Frame> Drc::bypass_() {
    auto in = firstInputFrame(inputNodes_);
    // Without an input, the last frame is returned again.
    if (!in) return outputBuffer_;
    prepareOutput(*in);
    // A bypass copies the input into a frame of its own instead of passing the input on, and it
    // leaves the gain and the recorded shape untouched.
    std::copy(in->getRaw().begin(), in->getRaw().end(), outputBuffer_->getRaw().begin());
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> Drc::process_() {
    auto in = firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    if (prepareOutput(*in)) {
        chn_ = static_cast<int32_t>(in->getChannelCount());
        blockLen_ = static_cast<int32_t>(in->getBufferLength());
    }
    procBuffer(in->getRaw().data(), outputBuffer_->getRaw().data(), in->getRaw().size());
    return outputBuffer_;
}

}  // namespace tolv::filters
