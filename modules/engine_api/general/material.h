#pragma once
#include <cstdint>

namespace tavonuma {

// Wall and occluder materials; the values index the material tables of the DSP library. A double underscore
// separates a covering from the wall behind it. USER_DEFINE means the occluder's own rhf and lfratio are used.
enum Material : uint32_t {
    NONE_MATERIAL = 0,
    CONCRETE = 1,
    POROUS_CONCRETE = 2,
    MARBLE = 3,
    BRICK = 4,
    GLASS = 5,
    WOOD = 6,
    GYPSUM = 7,
    CURTAIN = 8,
    PLYWOOD = 9,
    STEEL = 10,
    STONE_WALL = 11,
    PLASTER_ABSORBER__CONCRETE = 12,
    PLASTER_ABSORBER__BRICK = 13,
    PLASTER_ABSORBER__WOOD = 14,
    PLASTER_ABSORBER__GYSPUM = 15,
    TIMBER_BOARD__CONCRETE = 16,
    TIMBER_BOARD__BRICK = 17,
    TIMBER_BOARD__WOOD = 18,
    TIMBER_BOARD__GYPSUM = 19,
    CERAMIC_TILE__CONCRETE = 20,
    CERAMIC_TILE__BRICK = 21,
    CERAMIC_TILE__WOOD = 22,
    CERAMIC_TILE__GYPSUM = 23,
    CORK_BOARD__CONCRETE = 24,
    CORK_BOARD__BRICK = 25,
    CORK_BOARD__WOOD = 26,
    CORK_BOARD__GYPSUM = 27,
    SOFT_CURTAIN__CONCRETE = 28,
    SOFT_CURTAIN__BRICK = 29,
    SOFT_CURTAIN__WOOD = 30,
    SOFT_CURTAIN__GYPSUM = 31,
    CURTAIN__CONCRETE = 32,
    CURTAIN__BRICK = 33,
    CURTAIN__WOOD = 34,
    CURTAIN__GYPSUM = 35,
    COTTON__CONCRETE = 36,
    COTTON__BRICK = 37,
    COTTON__WOOD = 38,
    COTTON__GYPSUM = 39,
    PLASTER__CONCRETE = 40,
    PLASTER__BRICK = 41,
    PLASTER__WOOD = 42,
    PLASTER__GYPSUM = 43,
    PLYWOOD__CONCRETE = 44,
    PLYWOOD__BRICK = 45,
    PLYWOOD__WOOD = 46,
    PLYWOOD__GYPSUM = 47,
    GLAZED_TILE__CONCRETE = 48,
    GLAZED_TILE__BRICK = 49,
    GLAZED_TILE__WOOD = 50,
    GLAZED_TILE__GYPSUM = 51,
    USER_DEFINE = 52,
};

// Wall order of a room's material and reflection-rate arrays.
enum Wall : uint32_t { LEFT = 0, RIGHT = 1, BACK = 2, FRONT = 3, FLOOR = 4, CEILING = 5 };

}  // namespace tavonuma
