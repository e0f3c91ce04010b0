#!/usr/bin/env bash
# Runs a GoogleTest program directly (where ctest does not run it: the thread sanitizer's step) and makes sure it
# cannot pass empty or quietly, as scripts/ctest-run.sh does for ctest's runs: a run of no test fails; it says how
# many tests the program skipped ("none" included) and lists each with the message it gave, and a skip without a
# message fails the run. The program's own exit code is kept otherwise.
#   scripts/gtest-run.sh <program> [program arguments...]
set -euo pipefail
program=$1
output=$(mktemp)
trap 'rm -f "$output"' EXIT

status=0
"$@" 2>&1 | tee "$output" || status=$?
if grep -q '^\[==========\] 0 tests from ' "$output"; then
    echo "$program ran no test." >&2
    [ "$status" -ne 0 ] || status=1
fi

# A skipped test: "[ RUN      ] Suite.Name", its output, GoogleTest's "file:line: Skipped" line and the message
# after it, then "[  SKIPPED ] Suite.Name (n ms)". The list at the end of the run names the tests without a time.
report=$(awk '
    /^\[ RUN      \] / { n = 0; from = 0; next }
    /: Skipped$/ { lines[++n] = $0; from = n + 1; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
        reason = ""
        for (i = (from ? from : 1); i <= n; ++i)
            if (lines[i] != "") reason = reason (reason == "" ? "" : "; ") lines[i]
        print $4 "\t" reason
        n = 0; from = 0; next
    }
    { lines[++n] = $0 }' "$output")

name=$(basename "$program")
echo
if [ -z "$report" ]; then
    echo "Skipped in $name: none"
    exit "$status"
fi
skipped=$(wc -l <<<"$report")
[ "$skipped" -eq 1 ] && count="1 test" || count="$skipped tests"
echo "Skipped in $name: $count, and why:"
silent=0
while IFS=$'\t' read -r test reason; do
    if [ -z "$reason" ]; then
        echo "  $test: no reason given"
        silent=1
    else
        echo "  $test: $reason"
    fi
done <<<"$report"
if [ "$silent" -ne 0 ]; then
    echo "A test was skipped without saying why." >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
