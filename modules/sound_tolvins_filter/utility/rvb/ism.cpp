/*
 * Places mirror images of the source, one per integer triple (ix, iy, iz) whose absolute values
 * sum to between 1 and the reflection order, and turns each image's distance to the receiver into
 * a sample delay and an amplitude. setReflectionOrder sizes the result and smoothing arrays to the
 * image count. process fills them in a fixed loop order, so entry n names the same image on every
 * call until the order changes. The distance behind each entry glides towards its target across
 * calls.
 */
#include "utility/rvb/ism.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tolv::util::rvb {
namespace {

constexpr float kSpeedOfSound = 343.0f;
constexpr float kCoincidentDistance = 100.0f;
constexpr float kMaxDistance = 600.0f;
constexpr float kSmoothing = 0.02f;
constexpr float kSmoothingThreshold = 0.001f;
constexpr float kSabine = 0.1611f;

// base^exponent by repeated squaring (exponent >= 0).
float powi(float base, long long exponent) {
    // Example: base 2, exponent 5 gives r = 2, then base 16 with exponent 1, so r = 32; an
    // exponent of 0 or less returns 1.
    float r = 1.0f;
    while (exponent > 0) {
        if (exponent & 1) r *= base;
        base *= base;
        exponent >>= 1;
    }
    return r;
}

// Image coordinate for a room centred on 0: s flipped for odd i, then shifted by i room lengths.
// With s = 1 and dim = 4, i = 1 gives 3 (mirror in the wall at +2), i = -1 gives -5 and i = 2
// gives 9.
float mirrored(float s, float dim, int i) {
    const double sign = i % 2 == 0 ? 1.0 : -1.0;
    return static_cast<float>(sign * static_cast<double>(s) + static_cast<double>(dim) * i);
}

}  // namespace

// delayOrder_ is declared before the vectors, so its default of 24 (order 2) is already set when
// they are sized.
ISM::ISM()
    : ismResult_(delayOrder_, ISMResult{0, 0.0f}),
      ismInfo_(6, ISMInfo{{0.0f, 0.0f, 0.0f}, 1.0f}),
      smoothedDistance_(delayOrder_, 0.0f) {}

void ISM::setSampleRate(uint32_t rate) {
    if (rate != sampleRate_) sampleRate_ = rate;
}

void ISM::setReflectionOrder(uint32_t order) {
    order = std::min(order, kMaxReflectionOrder);
    // An unchanged order keeps the smoothed distances, so setting it every block causes no jump.
    if (order == reflecOrder_) return;
    reflecOrder_ = order;
    delayOrder_ = getDelayOrder(order);
    ismResult_.assign(delayOrder_, ISMResult{0, 0.0f});
    smoothedDistance_.assign(delayOrder_, 0.0f);
}

geo::Vector3 ISM::imagePos(int ix, int iy, int iz) const {
    const auto& s = sourcePos_;
    const auto& d = roomInfo_.roomDim;
    return {mirrored(s.x, d.x, ix), mirrored(s.y, d.y, iy), mirrored(s.z, d.z, iz)};
}

float ISM::wallFactor(int ix, int iy, int iz) const {
    const auto& w = roomInfo_.wallReflecRate;
    return getStrength(ix, w[0], w[1]) * getStrength(iy, w[2], w[3]) * getStrength(iz, w[4], w[5]);
}

void ISM::process() {
    const int order = static_cast<int>(reflecOrder_);
    size_t n = 0;
    // Entry n follows this lexicographic order of (ix, iy, iz), skipping the origin (the direct
    // path) and images past the order.
    for (int ix = -order; ix <= order; ++ix) {
        for (int iy = -order; iy <= order; ++iy) {
            for (int iz = -order; iz <= order; ++iz) {
                const int sum = std::abs(ix) + std::abs(iy) + std::abs(iz);
                if (sum < 1 || sum > order) continue;
                assert(n < ismResult_.size());
                // Stops instead of writing past the arrays if their size and the image count ever
                // disagree.
                if (n >= ismResult_.size()) return;
                const float imDis = (imagePos(ix, iy, iz) - receiverPos_).mag();
                // An image exactly on the receiver is given 100 m, which keeps 1/r finite and its
                // gain small.
                float d = imDis == 0.0f ? kCoincidentDistance : imDis;
                // Non-finite positions count as out of range, like anything 600 m or farther.
                d = std::isfinite(d) ? std::min(d, kMaxDistance) : kMaxDistance;

                const float p = smoothedDistance_[n];
                // A zero previous value marks a fresh slot (after construction, reset or an order
                // change), so the distance jumps to d. Otherwise it closes 2% of the gap per call,
                // e.g. 10 to 10.2 towards 20, and it snaps once within 1 mm.
                const float r = (p == 0.0f || std::fabs(p - d) <= kSmoothingThreshold) ? d : p + (d - p) * kSmoothing;
                smoothedDistance_[n] = r;

                // At 44100 Hz an image 3.43 m away arrives 0.01 s, 441 samples, late; the cast
                // truncates.
                const float delay = (r / kSpeedOfSound) * static_cast<float>(sampleRate_);
                ismResult_[n].delay =
                    delay >= 4294967296.0f ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(delay);
                // The cut-off tests the clamped target d, while the gain uses the smoothed r.
                ismResult_[n].decay = d < kMaxDistance ? wallFactor(ix, iy, iz) * (1.0f / r) : 0.0f;
                ++n;
            }
        }
    }
}

void ISM::processIsmInfo() {
    // Order 0 has no first-order images, so the previous info stays.
    if (reflecOrder_ < 1) return;
    // Listed in the order of wallReflecRate, so entry k is the image in wall k and its factor is
    // that wall's coefficient.
    constexpr int images[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (size_t k = 0; k < 6; ++k) {
        const auto& i = images[k];
        ismInfo_[k] = {imagePos(i[0], i[1], i[2]), wallFactor(i[0], i[1], i[2])};
    }
}

// Order and sample rate are kept, so the arrays keep their sizes; the zeroed distances let the
// next process start from the true ones.
void ISM::reset() {
    receiverPos_ = {0.0f, 0.0f, 0.0f};
    sourcePos_ = {0.0f, 0.0f, 0.0f};
    roomInfo_ = RoomInfo{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
    std::fill(ismResult_.begin(), ismResult_.end(), ISMResult{0, 0.0f});
    std::fill(ismInfo_.begin(), ismInfo_.end(), ISMInfo{{0.0f, 0.0f, 0.0f}, 1.0f});
    std::fill(smoothedDistance_.begin(), smoothedDistance_.end(), 0.0f);
}

float ISM::getStrength(int i, float coeff1, float coeff2) {
    const long long n = i;  // wide enough that i - 1 and i + 1 cannot overflow
    // Odd i meets one wall once more than the other: i = 1 gives coeff2, i = -1 gives coeff1, i =
    // -3 gives coeff1^2 * coeff2. Even i meets each wall |i|/2 times, and i = 0 gives 1.
    if (n % 2 != 0) return powi(coeff1, std::llabs((n - 1) / 2)) * powi(coeff2, std::llabs((n + 1) / 2));
    return powi(coeff1, std::llabs(n / 2)) * powi(coeff2, std::llabs(n / 2));
}

uint32_t ISM::getDelayOrder(uint32_t order) {
    // Sum of 4k^2 + 2 for k = 1..order in closed form: 2n(n + 1)(2n + 1)/3 + 2n.
    const uint64_t n = order;
    // The division is exact because n(n + 1)(2n + 1) is a multiple of 6. Order 2 gives 24; order
    // 32, the largest, gives 45824.
    return static_cast<uint32_t>(2 * n * (n + 1) * (2 * n + 1) / 3 + 2 * n);
}

float ISM::getRT60(const RoomInfo& roomInfo) {
    const float x = std::fabs(roomInfo.roomDim.x);
    const float y = std::fabs(roomInfo.roomDim.y);
    const float z = std::fabs(roomInfo.roomDim.z);
    const auto& w = roomInfo.wallReflecRate;
    const float volume = x * y * z;
    // Each pair of opposite walls has the area spanned by the other two axes. Example: a 10 x 5 x
    // 3 room with every value 0.2 gives volume 150, area 38 and about 0.64 s.
    const float sa = y * z * (w[0] + w[1]) + x * z * (w[2] + w[3]) + x * y * (w[4] + w[5]);
    if (sa == 0.0f) {
        return volume > 0.0f ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    }
    return volume * kSabine / sa;
}

}  // namespace tolv::util::rvb
