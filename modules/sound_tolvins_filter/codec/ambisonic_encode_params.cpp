/*
 * Maps directions to cells on a one-degree grid and computes their third-order ambisonic gains.
 * Each angle is made finite, rounded and folded: elevation reflects at the poles and azimuth wraps
 * to 0..359. A grid cell's number is azimuth * 179 + elevation + 89, with the two poles after the
 * grid. cells() builds the process-wide cell table once, with writeCellGains as the function that
 * fills a cell, and prepareCache() triggers that build ahead of the audio path.
 */
#include "codec/ambisonic_encode_params.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tolv::codec {
namespace {

float finiteOrZero(float angle) { return std::isfinite(angle) ? angle : 0.0f; }

// Rounded azimuth in 0..359. fmod keeps the fold exact and bounded for angles of any size.
int foldAzimuth(float theta) {
    float t = std::fmod(std::round(finiteOrZero(theta)), AmbiAngle::THETA_ANGLE_RANGE);
    if (t < 0.0f) t += AmbiAngle::THETA_ANGLE_RANGE;
    if (t >= AmbiAngle::THETA_ANGLE_RANGE) t = 0.0f;
    return static_cast<int>(t);
}

// Rounded elevation in -90..90: reflections at the poles, which repeat every 360 degrees.
int foldElevation(float phi) {
    // Example: phi = 100 stays 100, then reflects to 80; phi = 270 becomes -90 (a pole); phi =
    // -135 reflects to -45.
    float p = std::fmod(std::round(finiteOrZero(phi)), 360.0f);
    if (p >= 180.0f) p -= 360.0f;
    if (p < -180.0f) p += 360.0f;
    if (p > 90.0f) p = 180.0f - p;
    if (p < -90.0f) p = -180.0f - p;
    return static_cast<int>(p);
}

}  // namespace

uint32_t AmbiAngle::getIndexFromAngle(float theta, float phi) {
    theta = finiteOrZero(theta);
    phi = finiteOrZero(phi);
    // An exact ±90 goes straight to its pole index; folding would reach the same index.
    if (phi == PHI_MIN_ANGLE) return SOUTH_POLE_INDEX;
    if (phi == PHI_MAX_ANGLE) return NORTH_POLE_INDEX;
    const int p = foldElevation(phi);
    if (p == 90) return NORTH_POLE_INDEX;
    if (p == -90) return SOUTH_POLE_INDEX;
    // Example: theta = 10, phi = 0 gives 10 * 179 + 0 + 89 = 1879.
    return static_cast<uint32_t>(foldAzimuth(theta)) * PHI_INDEX_NUM + static_cast<uint32_t>(p + 89);
}

std::pair<int, int> AmbiAngle::getRoundedAngle(float theta, float phi) {
    const int p = foldElevation(phi);
    // Only the north pole reports azimuth 0; at the south pole (p = -90) the folded azimuth is
    // kept.
    return {p == 90 ? 0 : foldAzimuth(theta), p};
}

bool AmbiEncodeParams::setAmbiOrder(uint32_t order) {
    if (!AmbiOrder::isSupported(order)) return false;
    ambiOrder_.setOrder(order);
    return true;
}

std::vector<float> AmbiEncodeParams::getAmbiBasis(float theta, float phi) const {
    const size_t n = ambiOrder_.getChannel();
    // At least four floats, because writeAmbiBasis always writes g[0..3] whatever the order; the
    // vector is then cut back to n.
    std::vector<float> g(std::max<size_t>(n, 4), 0.0f);
    writeAmbiBasis(theta, phi, g.data());
    g.resize(n);
    return g;
}

void AmbiEncodeParams::writeAmbiBasis(float theta, float phi, float* g) const {
    const size_t n = ambiOrder_.getChannel();
    // Whole turns are removed first (exactly): the radian value of a huge angle would have lost its direction.
    const double a = std::fmod(static_cast<double>(finiteOrZero(theta)), 360.0) * DEGREE_TO_RAD;
    const double e = std::fmod(static_cast<double>(finiteOrZero(phi)), 360.0) * DEGREE_TO_RAD;
    const double ca = std::cos(a), sa = std::sin(a), ce = std::cos(e), se = std::sin(e);
    g[0] = 1.0f;
    g[1] = static_cast<float>(ca * ce);
    g[2] = static_cast<float>(sa * ce);
    g[3] = static_cast<float>(se);
    // Channels 4..8 are written only when there are at least nine, and channels 9..15 only when
    // there are sixteen.
    if (n >= 9) {
        const double c2a = std::cos(2 * a), s2a = std::sin(2 * a), s2e = std::sin(2 * e);
        g[4] = static_cast<float>(1.5 * se * se - 0.5);
        g[5] = static_cast<float>(0.866025403784439 * ca * s2e);
        g[6] = static_cast<float>(0.866025403784439 * sa * s2e);
        g[7] = static_cast<float>(0.866025403784439 * c2a * ce * ce);
        g[8] = static_cast<float>(0.866025403784439 * s2a * ce * ce);
        if (n >= 16) {
            const double c3a = std::cos(3 * a), s3a = std::sin(3 * a);
            g[9] = static_cast<float>(0.5 * se * (5 * se * se - 3));
            g[10] = static_cast<float>(0.612372435695794 * ca * ce * (5 * se * se - 1));
            g[11] = static_cast<float>(0.612372435695794 * sa * ce * (5 * se * se - 1));
            g[12] = static_cast<float>(1.93649167310371 * c2a * se * ce * ce);
            g[13] = static_cast<float>(1.93649167310371 * s2a * se * ce * ce);
            g[14] = static_cast<float>(0.790569415042095 * c3a * ce * ce * ce);
            g[15] = static_cast<float>(0.790569415042095 * s3a * ce * ce * ce);
        }
    }
}

void AmbiEncodeParams::writeCellGains(float theta, float phi, float* g) {
    // A default-made AmbiEncodeParams has order 3, so all 16 gains are written.
    const AmbiEncodeParams full;
    full.writeAmbiBasis(theta, phi, g);
}

// The process-wide cells, made with the first encoder.
DirectionCells& AmbiEncodeParams::cells() {
    // A function-local static is built once, on the first call, even with several threads, and
    // lives until the process ends.
    static const std::unique_ptr<DirectionCells> instance =
        std::make_unique<DirectionCells>(AmbiAngle::TOTAL_INDEX_NUM, writeCellGains);
    return *instance;
}

void AmbiEncodeParams::prepareCache() { cells(); }

const float* AmbiEncodeParams::getAmbiEncodeParams(float theta, float phi, CellGains& own) {
    // The same angles go along with the cell, so a first request that reaches the cell fixes its
    // gains from them.
    return getCellParams(AmbiAngle::getIndexFromAngle(theta, phi), theta, phi, own);
}

const float* AmbiEncodeParams::getCellParams(uint32_t cell, float theta, float phi, CellGains& own) {
    return cells().gains(cell, theta, phi, own);
}

}  // namespace tolv::codec
