#!/usr/bin/env bash
# Builds the example the way scripts/run-example.sh does, in a clean folder, and checks what a user of the
# example's package set relies on:
#   1. configuring with the tests, the decode tool and the benchmarks off looks for none of GoogleTest, Qt and
#      Google Benchmark (the CMake cache holds no trace of them);
#   2. configuring and building a second time has nothing to do: no source is rewritten, nothing recompiled or
#      relinked.
#   check-example-build.sh [parallel jobs]      (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build-example

configure() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZENTARO_BUILD_TESTS=OFF -DZENTARO_BUILD_GUI=OFF -DZENTARO_BUILD_BENCH=OFF >"$work/configure.log"
}

configure
# A find_package call leaves its <Package>_DIR entry in the cache, found or not.
if grep -iE '^(qt[0-9]?|gtest|gmock|benchmark)[a-z0-9_]*_DIR:' "$build/CMakeCache.txt"; then
  echo "the example's configuration looked for a test, decode tool or benchmark package (above)"
  exit 1
fi
echo "configured without GoogleTest, Qt or Google Benchmark"

cmake --build "$build" -j "$jobs" --target spatial_scene >"$work/first.log"
echo "built: $(grep -c 'Building' "$work/first.log") compilations, $(grep -c 'Linking' "$work/first.log") links"

configure
cmake --build "$build" -j "$jobs" --target spatial_scene >"$work/second.log"
if grep -qE 'Building|Linking' "$work/second.log" || ! grep -q 'ninja: no work to do' "$work/second.log"; then
  cat "$work/second.log"
  echo "configuring and building the example again did work"
  exit 1
fi
echo "configured and built again: ninja has no work to do"
