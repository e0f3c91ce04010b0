#include "codec/direction_cells.h"

#include <bit>
#include <cmath>

namespace tolv::codec {
namespace {

// A cell's word holds the claiming direction as the bits of its two angles (azimuth high, elevation low). Both
// angles are finite or zeroed before they are stored, so the two marks below, pairs of NaNs, are no direction.
constexpr uint64_t kEmpty = ~uint64_t{0};
constexpr uint64_t kFilled = 0x7fc000007fc00000u;

float finiteOrZero(float angle) { return std::isfinite(angle) ? angle : 0.0f; }

uint64_t pack(float theta, float phi) {
    return uint64_t{std::bit_cast<uint32_t>(theta)} << 32 | std::bit_cast<uint32_t>(phi);
}
float azimuthOf(uint64_t word) { return std::bit_cast<float>(static_cast<uint32_t>(word >> 32)); }
float elevationOf(uint64_t word) { return std::bit_cast<float>(static_cast<uint32_t>(word)); }

}  // namespace

DirectionCells::DirectionCells(size_t cells, WriteGains write)
    : cells_(cells),
      write_(write),
      state_(std::make_unique<std::atomic<uint64_t>[]>(cells)),
      gains_(std::make_unique<Gains[]>(cells)) {
    for (size_t i = 0; i < cells; ++i) state_[i].store(kEmpty, std::memory_order_relaxed);
}

const float* DirectionCells::gains(size_t cell, float theta, float phi, Gains& own) {
    std::atomic<uint64_t>& state = state_[cell];
    uint64_t word = state.load(std::memory_order_acquire);
    if (word == kFilled) return gains_[cell].data();
    if (word == kEmpty) {
        theta = finiteOrZero(theta);
        phi = finiteOrZero(phi);
        // The claim publishes nothing but the direction, which the word itself carries; the release store of
        // "filled" publishes the gains. A failed claim reads the word that beat it (with acquire, for "filled").
        if (state.compare_exchange_strong(word, pack(theta, phi), std::memory_order_relaxed,
                                          std::memory_order_acquire)) {
            write_(theta, phi, gains_[cell].data());
            state.store(kFilled, std::memory_order_release);
            return gains_[cell].data();
        }
        if (word == kFilled) return gains_[cell].data();
    }
    // Claimed by another request whose gains are still being written: the same gains, computed here.
    write_(azimuthOf(word), elevationOf(word), own.data());
    return own.data();
}

}  // namespace tolv::codec
