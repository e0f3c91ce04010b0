#pragma once
// How the library's one entry point is exported: C linkage and default visibility, while everything else in the
// library is built hidden.
#if defined(_WIN32)
#define KESTRUM_EXPORT extern "C" __declspec(dllexport)
#else
#define KESTRUM_EXPORT extern "C" __attribute__((visibility("default")))
#endif
