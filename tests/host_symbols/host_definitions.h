#pragma once
// A host's own functions under the names the engine's and the decoder's libraries export: every C name of
// libZentaro's toolbox and FFT kernel, floatAbs, the latency line kDelayBuffer, and startDecode. Each has a wrong
// body (a constant result, nothing written) and counts its calls, so that a library that reached one of them
// instead of its own would both compute something else and be seen doing it.
#include <cstddef>
#include <string>
#include <vector>

namespace zentaro::host_symbols {

struct HostDefinition {
    const char* name;     // the dynamic symbol's name
    const void* address;  // the host's definition
    long (*calls)();      // how often it has been called; -1 for the object, which is not called
};

// Every name the host defines, with its definition.
const std::vector<HostDefinition>& hostDefinitions();

// The names whose host definition was called, with the count ("db2mag x100"); empty when none was.
std::vector<std::string> calledHostDefinitions();

// Whether the host's kDelayBuffer still holds the pattern it was defined with.
bool hostLatencyLineUntouched();

}  // namespace zentaro::host_symbols
