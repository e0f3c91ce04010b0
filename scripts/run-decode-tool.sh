#!/usr/bin/env bash
# Builds and starts the decode tool on the desktop. It runs from its build folder, where the pictures it shows and
# the decoder library (once built) lie beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target appKestrumAPP
cd build/decode_tool
exec ./appKestrumAPP "$@"
