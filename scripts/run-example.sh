#!/usr/bin/env bash
# The main job: an example host renders a scene through the engine to a WAV file and decodes its watermark.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/examples/render_and_decode ]; then
  exec build/examples/render_and_decode "$@"
fi
echo "The rendering engine is not built yet, so there is no scene to render; running the DSP library's tests instead."
exec ctest --test-dir build -j "$(nproc)" --output-on-failure
