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
# option are answered at once, before anything is installed or built; the values themselves are checked by the
# example host.
set -euo pipefail
here=$(pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
build=build-example
default_out="$build/example-output/spatial_scene.wav"

usage() {
    cat <<USAGE
usage: scripts/run-example.sh [options]
  --text TEXT       watermark text of the listener, 0-9 and A-Z (default Z3NTAR0)
  --out FILE.wav    where the rendered scene goes (default $default_out)
  --rate HZ         sampling rate (default 48000)
  --frame SAMPLES   frame length (default 1024; see the README for the lengths each rate takes)
  --seconds S       length of the scene (default 20; the decoder wants at least 10)
  --source FILE.wav a recording at the sampling rate to play instead of a generated signal;
                    repeat for the voice, arpeggio, drums and bass in that order (mono, or mixed
                    down to mono by the engine; looped when shorter than the scene)
USAGE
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
