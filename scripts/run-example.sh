#!/usr/bin/env bash
# The main job: an example host renders a moving scene through the engine (tavonuma::createEngine, public headers
# only) to a WAV file, then asks the decoder library whether the recording carries the listener's watermark text
# and whether it carries another text, and prints both verdicts and the render's real-time load.
#   scripts/run-example.sh [--text TEXT] [--out FILE.wav] [--rate HZ] [--frame SAMPLES] [--seconds S]
#                          [--source FILE.wav]...        (--help lists them)
# Relative paths in the options are taken from the directory the script is started in.
#
# It needs only the example's packages (scripts/install-deps.sh example) and builds in its own folder,
# build-example/, with the tests, the decode tool and the benchmarks switched off, so neither GoogleTest, Qt nor
# Google Benchmark is looked for. A second run finds everything built and rebuilds nothing. --help and a mistaken
# option are answered at once, before anything is installed or built, with the example program's own usage text;
# the values themselves are checked by the example host.
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
build=build-example
default_out="$build/example-output/spatial_scene.wav"

# The example program's own usage text, read from the source tree (nothing needs building for it), with this
# script's name and its --out default.
usage() {
    sed -e "s|@PROGRAM@|scripts/run-example.sh|g" -e "s|@OUT@|$default_out|g" \
        "$root/examples/spatial_scene/usage.txt"
}

out_given=0
args=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
        --help | -h)
            usage
            exit 0
            ;;
        --text | --out | --rate | --frame | --seconds | --source)
            if [ $# -lt 2 ]; then
                echo "run-example.sh: $1 needs a value" >&2
                usage >&2
                exit 2
            fi
            [ "$1" = --out ] && out_given=1
            shift 2
            ;;
        *)
            echo "run-example.sh: unknown option $1" >&2
            usage >&2
            exit 2
            ;;
    esac
done
[ "$out_given" = 1 ] || args+=(--out "$root/$default_out")

cd "$root"
bash scripts/install-deps.sh example
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZENTARO_BUILD_TESTS=OFF -DZENTARO_BUILD_GUI=OFF -DZENTARO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target spatial_scene
mkdir -p "$build/example-output"
cd "$here"
exec "$root/$build/examples/spatial_scene" "${args[@]}"
