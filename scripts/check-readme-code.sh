#!/usr/bin/env bash
# Every C++ block of the README must compile as it stands, each as a translation unit of its own, against the
# headers a host has: an installed tree's include folder. Each block names its own includes, so a block that leans
# on a header it does not name fails here. Prints the failing block's first README line and the compiler's words.
#   check-readme-code.sh INCLUDE_DIR...     (CXX picks the compiler; default c++)
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: check-readme-code.sh INCLUDE_DIR..." >&2; exit 2; }
includes=()
for dir in "$@"; do includes+=(-I "$dir"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each ```cpp block into block-<README line of its fence>.cpp.
awk -v dir="$work" '/^```cpp$/ { file = sprintf("%s/block-%d.cpp", dir, NR); next }
  file && /^```$/ { close(file); file = ""; next }
  file { print > file }' README.md
blocks=$(find "$work" -name 'block-*.cpp' | sort -t- -k2 -n)
if [ -z "$blocks" ]; then
  echo "README.md holds no C++ block"
  exit 1
fi
failed=0
count=0
for block in $blocks; do
  count=$((count + 1))
  line=$(basename "$block" .cpp)
  line=${line#block-}
  # The oldest standard the headers promise, warnings as errors: a host copies these blocks.
  if ! "${CXX:-c++}" -std=c++17 -Wall -Wextra -Werror "${includes[@]}" -c "$block" -o "$work/block.o" \
      2>"$work/errors"; then
    echo "README.md's C++ block at line $line does not compile:"
    sed 's/^/  /' "$work/errors"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
echo "README.md's $count C++ blocks compile against the installed headers"
