#!/usr/bin/env bash
# Fuzzes the decoder library's WAV input and decode entry with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, starting from the committed seed corpus. Fails on any finding. The decoder's own
# code is built with coverage instrumentation so that the fuzzer can steer through the reader.
#   scripts/fuzz-decoder.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz-decoder

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DZENTARO_SANITIZE=ON -DZENTARO_BUILD_FUZZ=ON \
  -DZENTARO_BUILD_TESTS=OFF -DZENTARO_BUILD_BENCH=OFF -DZENTARO_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target wav_input_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/wav_input/* "$work/"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/fuzz/wav_input_fuzz" "$work" -max_total_time="$seconds" -max_len=8192 -timeout=30 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/"
