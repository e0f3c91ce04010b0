#!/usr/bin/env bash
# Runs the libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer, each for a bounded time, and
# fails on any finding:
#   engine_api_fuzz      host calls on one engine with the full renderer chain, decoded from the fuzzer's bytes,
#                        from the committed seed corpus (tools/make_engine_fuzz_corpus.py writes it);
#   engine_logging_fuzz  the same calls on the logging engine, from the same seed corpus;
#   wav_input_fuzz       the decoder library's WAV input and decode entry, from the committed seed corpus.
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
cmake --build "$build" --target engine_api_fuzz engine_logging_fuzz wav_input_fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/engine" "$work/logging" "$work/wav"
cp fuzz/corpus/engine_api/* "$work/engine/"
cp fuzz/corpus/engine_api/* "$work/logging/"
cp fuzz/corpus/wav_input/* "$work/wav/"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {
    local name=$1 corpus=$2 maxlen=$3
    shift 3
    local log="$build/$name.log"
    echo "$name, ${seconds} s"
    if ! "$build/fuzz/$name" "$corpus" -max_total_time="$seconds" -max_len="$maxlen" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/" "$@" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "$name found a failure; the input is in $build/"
        return 1
    fi
    grep -E '^(stat::number_of_executed_units|Done)|DONE' "$log"
    # The inputs the run added carry their SHA-1 as their name (the seeds keep theirs).
    local longest
    longest=$(find "$corpus" -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -printf '%s\n' | sort -n | tail -n 1)
    echo "longest input added: ${longest:-0} bytes"
}
# Every engine operation takes a few bytes, so 4 KB hold long sequences of fills, setters and blocks. The engine's
# inputs may grow to the whole limit at once (-len_control=0): left to itself, libFuzzer lengthens them so slowly
# that a bounded run never leaves the first few hundred bytes, and the faults that need long sequences of blocks
# stay out of reach.
run engine_api_fuzz "$work/engine" 4096 -len_control=0
run engine_logging_fuzz "$work/logging" 4096 -len_control=0
run wav_input_fuzz "$work/wav" 8192
