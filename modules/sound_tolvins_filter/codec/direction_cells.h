#pragma once
// A table of direction cells, each holding the gains of the first direction that reached it: the first request
// for a cell fixes its gains from the requested angles themselves, and later requests in the cell reuse them.
//
// Filling a cell never waits and makes no system call, so any number of audio threads may share one table. Each
// cell has one atomic word: "empty", then the direction of the request that claimed it (taken from "empty" by
// compare-and-swap), then "filled" once the claimant has written the gains (published with release). A request
// that finds the cell claimed but not yet filled does not wait for the claimant: it computes the claimed
// direction's gains itself into storage the caller owns. Both are the same function of the same angles, so every
// request gets the same gains bit for bit, whoever wrote them.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolv::codec {

class DirectionCells {
public:
    // Gains kept per cell.
    static constexpr size_t kGains = 16;
    using Gains = std::array<float, kGains>;
    // Writes the gains of the direction (theta, phi), in degrees, to g[0 .. kGains). Called with finite angles only.
    using WriteGains = void (*)(float theta, float phi, float* g);

    // Every cell's storage is made here, so that filling a cell allocates nothing.
    DirectionCells(size_t cells, WriteGains write);
    DirectionCells(const DirectionCells&) = delete;
    DirectionCells& operator=(const DirectionCells&) = delete;

    size_t size() const { return cells_; }

    // The gains of `cell` (below size()), as fixed by the first request that reached it; this request is the first
    // when the cell is empty. A non-finite angle counts as 0. Returns the table's gains, or `own` holding the
    // same gains when another thread is still writing the cell's.
    const float* gains(size_t cell, float theta, float phi, Gains& own);

private:
    size_t cells_;
    WriteGains write_;
    std::unique_ptr<std::atomic<uint64_t>[]> state_;
    std::unique_ptr<Gains[]> gains_;
};

}  // namespace tolv::codec
