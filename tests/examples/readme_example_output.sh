#!/usr/bin/env bash
# The output the README quotes for a default run of the example host is the output a default run prints: the line
# that names what was rendered (its length, rate, frame, text and peak) and both verdicts with their codes. The
# times (CPU load, decoding seconds) and the path written depend on the machine and are not compared.
#   readme_example_output.sh <what a default run of the example host printed>
set -euo pipefail
printed_file=$1
root=$(cd "$(dirname "$0")/../.." && pwd)

# The sample output: the indented lines of the README after the one that names the example host's recording.
quoted=$(awk '/^An example host \(`examples\/spatial_scene`/ { armed = 1 }
  armed && /^    rendered / { inside = 1 }
  inside && !/^    / { exit }
  inside { sub(/^    /, ""); print }' "$root/README.md")
[ -n "$quoted" ] || { echo "FAIL: README.md quotes no output of the example host" >&2; exit 1; }

printed=$(cat "$printed_file")
# What both sides must share: the rendered line and the verdicts, times masked.
shared() {
    grep -E '^(rendered |verdict for )' | sed -E 's/, [0-9.]+ s\)/, <seconds>)/'
}
if ! diff -u --label README.md --label "the example host" <(shared <<<"$quoted") <(shared <<<"$printed"); then
    echo "FAIL: README.md's sample output differs from what the example host prints" >&2
    exit 1
fi
echo "README.md quotes the example host's output as it prints it"
