#pragma once
// Marks what the engine's shared library offers its host. Everything else inside the library is built hidden, so
// only the factory, the interface classes' type information and the exported C toolbox reach its symbol table.
#define TAVONUMA_EXPORT __attribute__((visibility("default")))
