#pragma once
// How much more memory this process can take before an allocation fails or the system runs out.
#include <cstdint>
#include <optional>

namespace kestrum::platform {

// The smallest of: the room left under the process's address-space and data-size limits, the room left under its
// control group's memory limit, and the memory the system has available (swap included). Empty when none of them
// can be told.
std::optional<uint64_t> availableMemory();

}  // namespace kestrum::platform
