#pragma once
// Runs one input of the engine fuzz targets (the format is described in engine_api_harness.cpp) on a new engine of
// the given type (0 plain, 1 logging). A finding aborts the process; otherwise returns 0.
#include <cstddef>
#include <cstdint>

int runEngineApiInput(int engineType, const uint8_t* data, size_t size);
