#pragma once
// Direction grid and encoding gains of third-order ambisonics.
//
// Channels are in Furse-Malham order (W X Y Z R S T U V K L M N O P Q) with Schmidt semi-normalised real
// spherical harmonics, W = 1 and no Condon-Shortley phase. Azimuth counts counter-clockwise from straight ahead
// (90 = the listener's left), elevation upwards, both in degrees.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "codec/ambi_order.h"
#include "codec/direction_cells.h"

namespace tolv::codec {

// A one-degree grid of directions: azimuth cells 0..359 by elevation cells -89..89, plus the two poles.
struct AmbiAngle {
    static constexpr uint32_t THETA_INDEX_NUM = 360;
    static constexpr uint32_t PHI_INDEX_NUM = 179;
    static constexpr uint32_t TOTAL_INDEX_NUM = THETA_INDEX_NUM * PHI_INDEX_NUM + 2;
    static constexpr float THETA_MAX_ANGLE = 360.0f;
    static constexpr float THETA_MIN_ANGLE = 0.0f;
    static constexpr float PHI_MAX_ANGLE = 90.0f;
    static constexpr float PHI_MIN_ANGLE = -90.0f;
    static constexpr float THETA_ANGLE_RANGE = 360.0f;
    static constexpr float PHI_ANGLE_RANGE = 180.0f;
    static constexpr uint32_t THETA_INDEX_STEP = 1;
    static constexpr uint32_t PHI_INDEX_STEP = 1;
    static constexpr uint32_t SOUTH_POLE_INDEX = TOTAL_INDEX_NUM - 2;
    static constexpr uint32_t NORTH_POLE_INDEX = TOTAL_INDEX_NUM - 1;

    // Cell number of a direction: t * 179 + p + 89 for a grid cell, the poles after the grid. Angles of any size
    // are folded onto the sphere; a non-finite angle counts as 0.
    static uint32_t getIndexFromAngle(float theta, float phi);
    // The folded, rounded pair {azimuth 0..359, elevation -90..90}; the azimuth is 0 at the north pole.
    static std::pair<int, int> getRoundedAngle(float theta, float phi);
};

class AmbiEncodeParams {
public:
    static constexpr double DEGREE_TO_RAD = 0.017453292519943278;
    // Gains stored per cell: always the 16 of third order, whatever order an encoder uses.
    static constexpr uint32_t CACHE_CHANNELS = DirectionCells::kGains;
    // Room for one cell's gains.
    using CellGains = DirectionCells::Gains;

    AmbiEncodeParams() = default;

    // False (order unchanged) for an order outside 1..3.
    bool setAmbiOrder(uint32_t order);
    uint32_t getAmbiOrder() const { return ambiOrder_.getOrder(); }
    uint32_t getChannel() const { return ambiOrder_.getChannel(); }

    // The getChannel() gains of a direction, computed in double precision and stored as float.
    std::vector<float> getAmbiBasis(float theta, float phi) const;
    // The process-wide cached gains of the direction's cell (CACHE_CHANNELS floats). The first request that reaches
    // a cell fixes its gains from the requested angles themselves; later directions in the cell reuse them. Safe to
    // call from several threads, and never waits for one: a request that finds the cell's gains still being
    // written by another thread writes the same gains into `own` and returns that (see DirectionCells).
    static const float* getAmbiEncodeParams(float theta, float phi, CellGains& own);
    // The same for a caller that has worked out the cell already: `cell` is AmbiAngle::getIndexFromAngle(theta, phi).
    static const float* getCellParams(uint32_t cell, float theta, float phi, CellGains& own);
    // Makes the process-wide cells (a few megabytes, every cell's storage at once) unless they are there already;
    // an encoder calls it when it is made, so that the audio path never does.
    static void prepareCache();

private:
    // Writes the gains of a direction to g[0 .. max(getChannel(), 4)).
    void writeAmbiBasis(float theta, float phi, float* g) const;
    // The CACHE_CHANNELS gains of a direction at third order, as a cell keeps them.
    static void writeCellGains(float theta, float phi, float* g);
    static DirectionCells& cells();

    AmbiOrder ambiOrder_{3};
};

}  // namespace tolv::codec
