#!/usr/bin/env bash
# The README's minimal host must be examples/consumer/minimal_host.cpp word for word, the program the install
# check builds and runs against the installed tree. Prints the difference and fails when they part.
#   check-readme-host.sh
set -euo pipefail
cd "$(dirname "$0")/.."
file=examples/consumer/minimal_host.cpp
# The first ```cpp block after the line of the README that names the file.
block=$(awk -v name="$file" 'index($0, name) && !done { armed = 1 }
  armed && /^```cpp$/ { inside = 1; armed = 0; done = 1; next }
  inside && /^```$/ { exit }
  inside { print }' README.md)
if [ -z "$block" ]; then
  echo "README.md quotes no $file"
  exit 1
fi
if ! diff -u --label README.md --label "$file" <(printf '%s\n' "$block") "$file"; then
  echo "README.md's minimal host differs from $file"
  exit 1
fi
echo "README.md quotes $file as it is"
