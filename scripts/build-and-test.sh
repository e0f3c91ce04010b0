#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test:
#   0. the example built as scripts/run-example.sh builds it, in a clean folder: its configuration looks for no
#      test, decode tool or benchmark package, and building it a second time has nothing to do;
#   1. the native build (x86-64, SSE2 vector backend, scalar backend tested beside it), all tests; then the build
#      installed (stripped) into a temporary prefix, and the example hosts built against it outside the tree
#      (CMake, pkg-config), the README's minimal host among them; then the committed constant tables regenerated
#      (the HRTF tables from the KEMAR measurements, the resampler's tables) and compared with the committed files;
#   2. the same tree under AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer on), all tests;
#   3. the engine's and the resampler's tests, and the direction cells' and the decoder's concurrent calls (the
#      parts that meet other threads) under ThreadSanitizer, among them setter threads writing every kind of
#      property while the full chain renders 20,000 blocks; the suites that meet other threads are named, and a
#      missing one fails the run;
#   4. the whole tree with the project's vector layer forced to its scalar backend and the 256-bit kernels switched
#      off (ZENTARO_FORCE_SCALAR_SIMD), all tests: the layer's scalar code under every test. It is no build free of
#      vector instructions: the compiler still vectorises plain loops on its own (packed SSE2 in a Release build);
#   5. the libFuzzer targets (engine API on the plain and the logging engine, decoder WAV input) for a bounded
#      time each;
#   6. the engine, the decoder library and the example host cross-compiled for aarch64 (NEON vector backend; no
#      decode tool, benchmarks or fuzz targets), and every test of the DSP library, the engine, the decoder and the
#      example under qemu user-mode emulation.
# Any failure, sanitizer report or leak fails the run, and so does a test run that finds no test, a test skipped
# without saying why or a disabled test. Every test run says how many tests it skipped and lists each with its
# reason (scripts/ctest-run.sh for ctest's runs, which also names every disabled test; scripts/gtest-run.sh for the
# test programs the thread sanitizer's step runs directly), so that a race starved on a busy runner is seen.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

bash scripts/install-deps.sh all

step() { printf '\n==== %s\n' "$*"; }

step "example build (tests, decode tool and benchmarks off), configured and built twice"
bash scripts/check-example-build.sh "$jobs"

step "native build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"

step "native tests"
bash scripts/ctest-run.sh build -j "$jobs" --timeout 900

step "install into a temporary prefix, host builds against it (CMake package, pkg-config)"
bash scripts/check-install.sh build

step "generated tables: the HRTF and resampler tables regenerated, compared with the committed files"
bash scripts/check-generated-tables.sh

step "sanitizer build"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENTARO_SANITIZE=ON -DZENTARO_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"

step "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  bash scripts/ctest-run.sh build-sanitize -j "$jobs" --timeout 1800

step "thread sanitizer build (engine, resampler, direction cells, decoder)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZENTARO_SANITIZE_THREAD=ON \
  -DZENTARO_BUILD_GUI=OFF -DZENTARO_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target engine_tests engine_api_tests resampler_tests codec_tests \
  decoder_library_tests

step "thread sanitizer tests (engine, resampler, direction cells, decoder)"
# Runs a test program under the thread sanitizer: the whole program, or with --only just the suites named. Every
# suite named must exist, so that a renamed suite fails the run instead of running nothing. `--skip SUITE.TEST`
# (before the program, repeatable) leaves one single-threaded test out of the whole program's run; it must exist
# too.
tsan_run() {
  local only=0 skip=""
  while [ "$1" = --only ] || [ "$1" = --skip ]; do
    if [ "$1" = --only ]; then only=1; shift; else skip+="${skip:+:}$2"; shift 2; fi
  done
  local program=$1 suite filter="" listed test
  shift
  listed=$("$program" --gtest_list_tests)
  for suite in "$@"; do
    if ! grep -q "^$suite\.\$" <<<"$listed"; then
      echo "$program has no test suite named $suite" >&2
      return 1
    fi
    filter+="${filter:+:}$suite.*"
  done
  for test in ${skip//:/ }; do
    if ! grep -q "^${test%%.*}\.\$" <<<"$listed" || ! grep -q "^  ${test#*.}\$" <<<"$listed"; then
      echo "$program has no test named $test" >&2
      return 1
    fi
  done
  [ "$only" = 1 ] || filter="*${skip:+-$skip}"
  # Through scripts/gtest-run.sh: it says how many tests the program skipped and why, and fails a silent skip.
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 bash scripts/gtest-run.sh "$program" --gtest_filter="$filter"
}
# The engine with every one of its 65,536 source ids alive holds every source's whole path ready to sound (its paths
# in every stage and their frames), more than the thread sanitizer's shadow of it fits into this machine's memory;
# the test runs on one thread, so the sanitizer has nothing to find in it. It runs in every other build.
tsan_run --skip SourceIds.OnceEveryIdWasHandedOutDestroyedOnesComeBackLowestFirstAndAFullEngineRefuses \
  build-tsan/tests/Engine/engine_tests EngineConcurrency InputFrames OccProcessor Property RecordHandOver
tsan_run build-tsan/tests/engine_api/engine_api_tests EngineFuzzCorpus LoggableEngine
tsan_run build-tsan/tests/sound_tolvins_filter/resampler/resampler_tests FilterCache FracFilterBankCache ResamplerChain
tsan_run --only build-tsan/tests/sound_tolvins_filter/codec/codec_tests DirectionCells AmbiEncodeParams
tsan_run --only build-tsan/tests/decoder_library/decoder_library_tests ConcurrentDecode

step "scalar build: the vector layer forced to its scalar backend, 256-bit kernels off, every test (no decode tool)"
cmake -S . -B build-scalar -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTARO_FORCE_SCALAR_SIMD=ON \
  -DZENTARO_BUILD_GUI=OFF -DZENTARO_BUILD_BENCH=OFF >/dev/null
cmake --build build-scalar -j "$jobs"
bash scripts/ctest-run.sh build-scalar -j "$jobs" --timeout 900

step "fuzzing (engine API on both engine types, decoder WAV input)"
bash scripts/fuzz.sh "${ZENTARO_FUZZ_SECONDS:-60}"

step "aarch64 cross build (NEON): DSP library, engine, decoder library, example host and their tests"
cmake -S . -B build-aarch64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZENTARO_BUILD_GUI=OFF -DZENTARO_BUILD_BENCH=OFF -DZENTARO_BUILD_FUZZ=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-aarch64.cmake" >/dev/null
cmake --build build-aarch64 -j "$jobs"

step "aarch64 tests under emulation"
bash scripts/ctest-run.sh build-aarch64 -j "$jobs" --timeout 1800

step "all test runs passed"
