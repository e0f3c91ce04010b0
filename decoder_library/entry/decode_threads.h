#pragma once
// How many worker threads a decode uses. Not part of the library's interface: the benchmarks set it to compare a
// single thread with all of them; everything else keeps the default.
namespace kestrum {

// 0 (the default) means one per hardware thread.
void setDecodeThreads(unsigned count);
// The count a decode starts now: at least 1.
unsigned decodeThreads();

}  // namespace kestrum
