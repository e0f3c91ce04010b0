#!/usr/bin/env bash
# The main job: an example host renders a moving scene through the engine (tavonuma::createEngine, public headers
# only) to a WAV file, then asks the decoder library whether the recording carries the listener's watermark text
# and whether it carries another text, and prints both verdicts and the render's real-time load.
#   scripts/run-example.sh [--text TEXT] [--out FILE.wav] [--rate HZ] [--frame SAMPLES] [--seconds S]
#                          [--source FILE.wav]...        (--help lists them)
# Without --out the recording goes to build-example/example-output/spatial_scene.wav. Relative paths in the
# options are taken from the directory the script is started in.
#
# It needs only the example's packages (scripts/install-deps.sh example) and builds in its own folder,
# build-example/, with the tests, the decode tool and the benchmarks switched off, so neither GoogleTest, Qt nor
# Google Benchmark is looked for. A second run finds everything built and rebuilds nothing.
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh example
build=build-example
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZENTARO_BUILD_TESTS=OFF -DZENTARO_BUILD_GUI=OFF -DZENTARO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target spatial_scene
mkdir -p "$build/example-output"
args=("$@")
if [[ " $* " != *" --out "* ]]; then
    args+=(--out "$root/$build/example-output/spatial_scene.wav")
fi
cd "$here"
exec "$root/$build/examples/spatial_scene" "${args[@]}"
