#pragma once
// The sampling rates the engine takes and each one's block unit, the length every frame must be a multiple of (the
// README's "Engine rates and block lengths"). The engine's public headers tell only yes or no (createEngine returns
// null), so the example keeps its own table to say what it would take instead; a test holds the table to the engine.
#include <array>
#include <cstdint>
#include <string>

namespace scene {

struct EngineRate {
    uint32_t rate;       // Hz
    uint32_t blockUnit;  // samples
};

inline constexpr std::array<EngineRate, 11> kEngineRates = {{
    {8000, 64},
    {11025, 64},
    {16000, 128},
    {22050, 128},
    {24000, 128},
    {32000, 256},
    {44100, 256},
    {48000, 256},
    {88200, 512},
    {96000, 512},
    {192000, 1024},
}};

// The block unit at `rate`; 0 for a rate the engine does not take.
constexpr uint32_t blockUnitAt(uint32_t rate) {
    for (const EngineRate& r : kEngineRates) {
        if (r.rate == rate) return r.blockUnit;
    }
    return 0;
}

// "8000, 11025, ..., 192000": the rates for a message.
inline std::string engineRateList() {
    std::string list;
    for (const EngineRate& r : kEngineRates) list += (list.empty() ? "" : ", ") + std::to_string(r.rate);
    return list;
}

}  // namespace scene
