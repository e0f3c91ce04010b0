#pragma once
// How much more memory this process can take before an allocation fails or the system runs out.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrum::platform {

// The smallest of: the room left under the process's address-space and data-size limits, the room left under its
// control group's memory limit, and the memory the system has available (swap included). Empty when none of them
// can be told.
std::optional<uint64_t> availableMemory();

// Empty when `needed` bytes fit in availableMemory() with `keepFree` bytes left for other work (or when that cannot
// be told); otherwise how they do not fit, "they need N MiB and the work beside them K MiB, F MiB are free".
std::optional<std::string> memoryShortfall(uint64_t needed, uint64_t keepFree);
// Bytes in whole MiB, rounded up.
uint64_t mebibytes(uint64_t bytes);

}  // namespace kestrum::platform
