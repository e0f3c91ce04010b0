#!/usr/bin/env bash
# The main job: an example host renders a scene, writes it to a WAV file and asks the decoder library whether it
# carries the watermark it was rendered with (and that it does not carry another text).
#
# Until the engine's renderer chain is assembled, the host runs the scene through the engine's master stages
# directly (limiter, then the watermark writer); with the chain it renders through `tavonuma::createEngine`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target watermark_roundtrip
mkdir -p build/example-output
cd build/example-output
exec ../examples/watermark_roundtrip "$@"
