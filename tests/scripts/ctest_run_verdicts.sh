#!/usr/bin/env bash
# scripts/ctest-run.sh on small hand-made test folders, one per case: the exit code it gives and the line that
# must name the test. Each folder holds only a CTestTestfile.cmake, written as CMake's own registrations write it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# case description, expected exit code ("fail" for any non-zero code), text the output must hold, test file lines.
verdict() {
    local what=$1 code=$2 text=$3 dir
    shift 3
    dir=$(mktemp -d "$work/case.XXXX")
    printf '%s\n' "$@" >"$dir/CTestTestfile.cmake"
    local out got=0
    out=$(bash "$root/scripts/ctest-run.sh" "$dir" 2>&1) || got=$?
    if [ "$code" = fail ] && [ "$got" -ne 0 ] || [ "$got" = "$code" ]; then :; else
        echo "FAIL: $what: exited with $got, not $code" >&2
        failed=1
    fi
    if [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL: $what: no \"$text\" in the output:" >&2
        sed 's/^/    /' <<<"$out" >&2
        failed=1
    fi
}

verdict "a passing test, no skip" 0 ": none" \
    'add_test(Passes /bin/sh -c "exit 0")'
verdict "a skip that gives its reason" 0 "SkipsSaying: needs a microphone" \
    'add_test(SkipsSaying /bin/sh -c "echo needs a microphone; exit 77")' \
    'set_tests_properties(SkipsSaying PROPERTIES SKIP_RETURN_CODE 77)'
verdict "two skips, counted" 0 ": 2 tests, and why:" \
    'add_test(Passes /bin/sh -c "exit 0")' \
    'add_test(StarvedRace /bin/sh -c "echo kept from a core; exit 77")' \
    'add_test(NoVectors /bin/sh -c "echo no 256-bit vectors; exit 77")' \
    'set_tests_properties(StarvedRace NoVectors PROPERTIES SKIP_RETURN_CODE 77)'
verdict "a skip without a reason" 1 "SkipsSilently: no reason given" \
    'add_test(SkipsSilently /bin/sh -c "exit 77")' \
    'set_tests_properties(SkipsSilently PROPERTIES SKIP_RETURN_CODE 77)'
verdict "a failing test beside a skip, the skip still counted" fail ": 1 test, and why:" \
    'add_test(Fails /bin/sh -c "exit 1")' \
    'add_test(StarvedRace /bin/sh -c "echo kept from a core; exit 77")' \
    'set_tests_properties(StarvedRace PROPERTIES SKIP_RETURN_CODE 77)'
# gtest_discover_tests registers Suite.DISABLED_Name as Suite.Name with the DISABLED property.
verdict "a GoogleTest DISABLED_ test registered on its own" 1 "  Suite.Name" \
    'add_test(Suite.Other /bin/sh -c "exit 0")' \
    'add_test(Suite.Name /bin/sh -c "exit 0")' \
    'set_tests_properties(Suite.Name PROPERTIES DISABLED TRUE)'
verdict "a test program registered whole with disabled GoogleTest tests inside" 1 \
    "WholeProgram (2 disabled tests inside)" \
    'add_test(WholeProgram /bin/sh -c "echo [  PASSED  ] 3 tests.; echo; echo \"  YOU HAVE 2 DISABLED TESTS\"")'
verdict "a failing test" fail "Fails" \
    'add_test(Fails /bin/sh -c "exit 1")'
verdict "no test at all" fail "No tests were found" \
    '# nothing registered'

[ "$failed" -eq 0 ] || exit 1
echo "ctest-run.sh counts skips with their reasons and fails disabled tests, silent skips, failures and empty runs, naming them"
