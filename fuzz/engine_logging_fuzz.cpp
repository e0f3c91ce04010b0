// Host calls on the logging engine (type 1), decoded from the fuzzer's bytes by the shared harness: every call and
// every block's parameter text goes through the log on the way to the plain engine.
#include "engine_api_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return runEngineApiInput(1, data, size); }
