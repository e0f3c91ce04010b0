#pragma once
// Acoustic numbers per wall or occluder material, indexed by the engine's material value (0 to 51; 52 means the
// object's own parameters are used and is handled by the caller before any lookup). Composite materials (a
// surface on a wall, joined by a double underscore in the material's name) repeat the filter set and the
// transmission gain of their wall and differ only in absorption.
#include <array>
#include <cstddef>

namespace tolv::util::mt {

inline constexpr size_t kMaterialCount = 52;

// Absorption coefficient (0..1) per material.
inline constexpr std::array<float, kMaterialCount> ABSORBS{
    1.0f,     0.46875f, 0.12125f, 0.015f,   0.04875f, 0.0975f,  0.04f,    0.0333f,  0.39f,    0.15125f, 0.0414f,
    0.02333f, 0.59125f, 0.59125f, 0.59125f, 0.59125f, 0.56125f, 0.56125f, 0.56125f, 0.56125f, 0.01625f, 0.01625f,
    0.01625f, 0.01625f, 0.35375f, 0.35375f, 0.35375f, 0.35375f, 0.5825f,  0.5825f,  0.5825f,  0.5825f,  0.39f,
    0.39f,    0.39f,    0.39f,    0.70625f, 0.70625f, 0.70625f, 0.70625f, 0.05625f, 0.05625f, 0.05625f, 0.05625f,
    0.15125f, 0.15125f, 0.15125f, 0.15125f, 0.015f,   0.015f,   0.015f,   0.015f};

// Columns of one occlusion filter set.
enum ParamColumn : size_t {
    GAIN_DB = 0,  // high-frequency attenuation in dB
    FREQ_HZ = 1,  // shelf corner frequency in Hz
    Q = 2,        // quality factor; the occlusion processor reads it as the low-frequency ratio
};

// Occlusion filter set per material: {gain in dB, corner frequency in Hz, Q}.
inline constexpr std::array<std::array<float, 3>, kMaterialCount> PARAMS{{
    {0.0f, 10.0f, 1.0f},                  // NONE_MATERIAL
    {-41.189655f, 750.0f, 0.42206898f},   // CONCRETE
    {-21.5f, 650.0f, 0.34f},              // POROUS_CONCRETE
    {-30.431034f, 2200.0f, 0.40379313f},  // MARBLE
    {-32.189655f, 600.0f, 0.46206897f},   // BRICK
    {-35.844826f, 600.0f, 0.43103448f},   // GLASS
    {-25.844828f, 400.0f, 0.6610345f},    // WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // GYPSUM
    {-11.431033f, 150.0f, 0.31379312f},   // CURTAIN
    {-24.844828f, 640.0f, 0.7210345f},    // PLYWOOD
    {-51.844826f, 690.0f, 0.64103454f},   // STEEL
    {-74.844826f, 1000.0f, 0.5610345f},   // STONE_WALL
    {-41.189655f, 750.0f, 0.42206898f},   // PLASTER_ABSORBER__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // PLASTER_ABSORBER__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // PLASTER_ABSORBER__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // PLASTER_ABSORBER__GYSPUM
    {-41.189655f, 750.0f, 0.42206898f},   // TIMBER_BOARD__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // TIMBER_BOARD__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // TIMBER_BOARD__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // TIMBER_BOARD__GYPSUM
    {-41.189655f, 750.0f, 0.42206898f},   // CERAMIC_TILE__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // CERAMIC_TILE__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // CERAMIC_TILE__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // CERAMIC_TILE__GYPSUM
    {-41.189655f, 750.0f, 0.42206898f},   // CORK_BOARD__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // CORK_BOARD__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // CORK_BOARD__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // CORK_BOARD__GYPSUM
    {-41.189655f, 750.0f, 0.42206898f},   // SOFT_CURTAIN__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // SOFT_CURTAIN__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // SOFT_CURTAIN__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // SOFT_CURTAIN__GYPSUM
    {-41.189655f, 750.0f, 0.42206898f},   // CURTAIN__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // CURTAIN__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // CURTAIN__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // CURTAIN__GYPSUM
    {-41.189655f, 750.0f, 0.42206898f},   // COTTON__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // COTTON__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // COTTON__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // COTTON__GYPSUM
    {-41.189655f, 750.0f, 0.42206898f},   // PLASTER__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // PLASTER__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // PLASTER__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // PLASTER__GYPSUM
    {-41.189655f, 750.0f, 0.42206898f},   // PLYWOOD__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // PLYWOOD__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // PLYWOOD__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // PLYWOOD__GYPSUM
    {-41.189655f, 750.0f, 0.42206898f},   // GLAZED_TILE__CONCRETE
    {-32.189655f, 600.0f, 0.46206897f},   // GLAZED_TILE__BRICK
    {-25.844828f, 400.0f, 0.6610345f},    // GLAZED_TILE__WOOD
    {-27.844828f, 600.0f, 0.45103446f},   // GLAZED_TILE__GYPSUM
}};

// Linear transmission gain per material, used when occlusion is computed without frequency dependence. The
// trailing entry is indexed by no material.
inline constexpr std::array<float, kMaterialCount + 1> GAINS{
    1.0f,         0.007691303f, 0.048865225f, 0.041591045f, 0.011168632f,  0.011885024f,
    0.052420355f, 0.043102246f, 0.3250873f,   0.06039485f,  0.0021453581f, 0.0005681983f,
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // PLASTER_ABSORBER__*
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // TIMBER_BOARD__*
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // CERAMIC_TILE__*
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // CORK_BOARD__*
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // SOFT_CURTAIN__*
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // CURTAIN__*
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // COTTON__*
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // PLASTER__*
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // PLYWOOD__*
    0.007691303f, 0.011168632f, 0.052420355f, 0.043102246f,  // GLAZED_TILE__*
    2.9716659f};

// Range-tested reads: an index outside the table throws std::out_of_range("array::at").
float absorbAt(size_t material);
const std::array<float, 3>& paramsAt(size_t material);
float gainAt(size_t material);

}  // namespace tolv::util::mt
