// Host calls on the plain engine (type 0), decoded from the fuzzer's bytes by the shared harness.
#include "engine_api_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return runEngineApiInput(0, data, size); }
