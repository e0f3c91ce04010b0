#!/usr/bin/env bash
# Installs a build into a temporary prefix, its libraries stripped as the README's install command does, and uses
# it as a host developer would:
#   1. the installed tree's size and its libraries' file type; their symbol tables (tests/install/check_exports.sh)
#      and their own references bound to their own definitions (tests/install/check_local_binding.sh);
#   2. the hosts of examples/consumer built out of the tree with CMake (find_package(Zentaro)) and with pkg-config:
#      zentaro_host renders a few blocks through the engine and gets code 2 from startDecode for a missing
#      recording; minimal_host, the README's minimal host word for word (scripts/check-readme-host.sh), hears its
#      source on the left; every C++ block of the README compiles against the installed headers
#      (scripts/check-readme-code.sh);
#   3. the installed decode tool, started from an unrelated working directory, finds its pictures.
#   check-install.sh [build folder]     (default: build; it must have been built)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log"
echo "installed tree:"
(cd "$prefix" && find . -mindepth 1 \( -type f -o -type l \) ! -path './share/zentaro/decode_tool/wmDbWithErr/*' |
  sort | sed 's|^\./|  |')
echo "  share/zentaro/decode_tool/wmDbWithErr/: $(ls "$prefix"/share/zentaro/decode_tool/wmDbWithErr | wc -l) pictures"

libdir=$(dirname "$(find "$prefix" -name 'libZentaro.so' | head -1)")
echo "installed size: $(du -sb "$prefix" | cut -f1) bytes ($(du -sh "$prefix" | cut -f1)); the libraries:"
for lib in "$libdir"/libZentaro.so.*.*.* "$libdir"/libKestrumDll.so.*.*.*; do
  echo "  $(basename "$lib"): $(stat -c %s "$lib") bytes, $(file -b "$lib")"
  if ! file -b "$lib" | grep -q ', stripped'; then
    echo "  $(basename "$lib") was installed with its symbol table and debug information"
    exit 1
  fi
done
bash tests/install/check_exports.sh "$libdir/libZentaro.so" "$libdir/libKestrumDll.so"
bash tests/install/check_local_binding.sh "$libdir/libZentaro.so" "$libdir/libKestrumDll.so"

echo "CMake host:"
cmake -S examples/consumer -B "$work/cmake-host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
(cd "$work" && "$work/cmake-host/zentaro_host")
bash scripts/check-readme-host.sh
bash scripts/check-readme-code.sh "$prefix/include/zentaro"
(cd "$work" && "$work/cmake-host/minimal_host")

echo "pkg-config host:"
mkdir -p "$work/pkg-config-host"
PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$work/pkg-config-host" -f "$root/examples/consumer/Makefile" \
  SRC="$root/examples/consumer"
(cd "$work" && "$work/pkg-config-host/zentaro_host")
(cd "$work" && "$work/pkg-config-host/minimal_host")

if [ -x "$prefix/bin/appKestrumAPP" ]; then
  echo "installed decode tool:"
  mkdir -p "$work/elsewhere"
  # The tool runs until its window is closed: three seconds show whether it found its title picture.
  status=0
  (cd "$work/elsewhere" && QT_QPA_PLATFORM=offscreen timeout 3 "$prefix/bin/appKestrumAPP" >"$work/tool.log" 2>&1) ||
    status=$?
  if [ "$status" -ne 124 ]; then
    cat "$work/tool.log"
    echo "  the installed decode tool ended with $status instead of running"
    exit 1
  fi
  # A picture it cannot find, or any fault of its window, is reported on its log.
  if grep -qE 'Cannot open|qrc:/|Error' "$work/tool.log"; then
    cat "$work/tool.log"
    echo "  the installed decode tool did not come up with its window and pictures"
    exit 1
  fi
  echo "  started from $work/elsewhere, it shows its window with its pictures"
fi
echo "install check passed"
