#!/usr/bin/env bash
# scripts/gtest-run.sh on small stand-ins for GoogleTest programs (named sample_tests), one per case, each printing
# what GoogleTest prints and exiting as GoogleTest would: the exit code the script gives and the lines its output must
# hold.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# case description, the stand-in's exit code, the script's expected exit code, the stand-in's output lines, "--",
# texts the script's output must hold.
verdict() {
    local what=$1 exits=$2 code=$3 dir line
    shift 3
    dir=$(mktemp -d "$work/case.XXXX")
    {
        echo '#!/bin/sh'
        echo "cat <<'OUT'"
        while [ "$1" != -- ]; do
            echo "$1"
            shift
        done
        echo 'OUT'
        echo "exit $exits"
    } >"$dir/sample_tests"
    shift
    chmod +x "$dir/sample_tests"
    local out got=0
    out=$(bash "$root/scripts/gtest-run.sh" "$dir/sample_tests" 2>&1) || got=$?
    if [ "$got" != "$code" ]; then
        echo "FAIL: $what: exited with $got, not $code" >&2
        failed=1
    fi
    for line in "$@"; do
        if ! grep -qxF -- "$line" <<<"$out"; then
            echo "FAIL: $what: no line \"$line\" in the output:" >&2
            sed 's/^/    /' <<<"$out" >&2
            failed=1
        fi
    done
}

verdict "a run without skips" 0 0 \
    '[ RUN      ] Suite.Passes' '[       OK ] Suite.Passes (0 ms)' '[  PASSED  ] 1 test.' -- \
    "Skipped in sample_tests: none"
verdict "two skips that give their reasons" 0 0 \
    '[ RUN      ] Race.Starved' 'a line the test printed' '/src/race_test.cpp:12: Skipped' \
    'only 3 blocks heard a write: kept from a core' '' '[  SKIPPED ] Race.Starved (240001 ms)' \
    '[ RUN      ] Suite.Passes' '[       OK ] Suite.Passes (0 ms)' \
    '[ RUN      ] Cells.NoVectors' '/src/cells_test.cpp:40: Skipped' 'no 256-bit vectors here' '' \
    '[  SKIPPED ] Cells.NoVectors (0 ms)' \
    '[  PASSED  ] 1 test.' '[  SKIPPED ] 2 tests, listed below:' '[  SKIPPED ] Race.Starved' \
    '[  SKIPPED ] Cells.NoVectors' -- \
    "Skipped in sample_tests: 2 tests, and why:" "  Race.Starved: only 3 blocks heard a write: kept from a core" \
    "  Cells.NoVectors: no 256-bit vectors here"
verdict "a skip without a reason" 0 1 \
    '[ RUN      ] Suite.Quiet' 'what the test printed before' '/src/quiet_test.cpp:7: Skipped' '' \
    '[  SKIPPED ] Suite.Quiet (1 ms)' '[  SKIPPED ] 1 test, listed below:' '[  SKIPPED ] Suite.Quiet' -- \
    "Skipped in sample_tests: 1 test, and why:" "  Suite.Quiet: no reason given" \
    "A test was skipped without saying why."
verdict "a failing program, its skips still counted" 1 1 \
    '[ RUN      ] Race.Starved' '/src/race_test.cpp:12: Skipped' 'kept from a core' \
    '[  SKIPPED ] Race.Starved (5 ms)' '[ RUN      ] Suite.Fails' '[  FAILED  ] Suite.Fails (0 ms)' -- \
    "Skipped in sample_tests: 1 test, and why:" "  Race.Starved: kept from a core"
verdict "a run of no test" 0 1 \
    '[==========] Running 0 tests from 0 test suites.' '[==========] 0 tests from 0 test suites ran. (0 ms total)' \
    '[  PASSED  ] 0 tests.' -- \
    "Skipped in sample_tests: none"

[ "$failed" -eq 0 ] || exit 1
echo "gtest-run.sh counts every skip with its reason, fails a silent skip or an empty run and keeps the program's failure"
