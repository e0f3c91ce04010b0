#!/usr/bin/env bash
# Runs the libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer, each for a bounded time, and
# fails on any finding:
#   engine_api_fuzz  host calls on one engine with the full renderer chain, decoded from the fuzzer's bytes, from
#                    the committed seed corpus (tools/make_engine_fuzz_corpus.py writes it);
#   wav_input_fuzz   the decoder library's WAV input and decode entry, from the committed seed corpus.
# All project code is built with coverage instrumentation so that the fuzzer can steer through it.
#   scripts/fuzz.sh [seconds per target]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DZENTARO_SANITIZE=ON -DZENTARO_BUILD_FUZZ=ON \
  -DZENTARO_BUILD_TESTS=OFF -DZENTARO_BUILD_BENCH=OFF -DZENTARO_BUILD_GUI=OFF >/dev/null
cmake --build "$build" --target engine_api_fuzz wav_input_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/engine" "$work/wav"
cp fuzz/corpus/engine_api/* "$work/engine/"
cp fuzz/corpus/wav_input/* "$work/wav/"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {
    local name=$1 corpus=$2 maxlen=$3
    local log="$build/$name.log"
    echo "$name, ${seconds} s"
    if ! "$build/fuzz/$name" "$corpus" -max_total_time="$seconds" -max_len="$maxlen" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "$name found a failure; the input is in $build/"
        return 1
    fi
    grep -E '^(stat::number_of_executed_units|Done)|DONE' "$log"
}
# Every engine operation takes a few bytes, so 4 KB hold long sequences of fills, setters and blocks.
run engine_api_fuzz "$work/engine" 4096
run wav_input_fuzz "$work/wav" 8192
