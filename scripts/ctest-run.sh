#!/usr/bin/env bash
# Runs ctest in a build folder the way every test run of the project does, and makes sure it cannot pass empty
# or quietly:
#   - a run that finds no test fails (--no-tests=error);
#   - the run says how many tests it skipped ("none" included) and lists each with the reason it gave (a GoogleTest
#     skip message, or what a test that skips by its return code printed), so that a race starved on a busy runner
#     is seen; a skip without a reason fails the run;
#   - a disabled test fails the run, named: a GoogleTest DISABLED_ test registered on its own (ctest lists it as
#     "Not Run (Disabled)", under its name without the prefix), and a test program registered whole that reports
#     disabled GoogleTest tests inside it ("YOU HAVE n DISABLED TESTS"; GoogleTest gives only their count).
#   scripts/ctest-run.sh <build folder> [more ctest arguments...]
set -euo pipefail
build=$1
shift
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT

status=0
ctest --test-dir "$build" --no-tests=error --output-on-failure "$@" | tee "$summary" || status=$?
log="$build/Testing/Temporary/LastTest.log"

# ctest names the tests it did not run at the end of its summary: "	  12 - Suite.Name (Disabled)". A whole test
# program's output is in the log, from its "n/m Testing: name" line on.
mapfile -t disabled < <(
    sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\) (Disabled)$/\1/p' "$summary"
    if [ -f "$log" ]; then
        awk '/^[0-9]+\/[0-9]+ Testing: / { current = substr($0, index($0, "Testing: ") + 9); next }
             match($0, /YOU HAVE [0-9]+ DISABLED TESTS?/) {
                 print current " (" tolower(substr($0, RSTART + 9, RLENGTH - 9)) " inside)"
             }' "$log"
    fi)
if [ ${#disabled[@]} -gt 0 ]; then
    echo >&2
    echo "Disabled in $build:" >&2
    printf '  %s\n' "${disabled[@]}" >&2
    echo "A disabled test counts as a failure: run it, or delete it." >&2
    [ "$status" -ne 0 ] || status=1
fi

# ctest names the skipped tests at the end of its summary: "	  12 - Suite.Name (Skipped)".
mapfile -t skipped < <(sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\) (Skipped)$/\1/p' "$summary")
echo
if [ ${#skipped[@]} -eq 0 ]; then
    echo "Skipped in $build: none"
    exit "$status"
fi
[ ${#skipped[@]} -eq 1 ] && count="1 test" || count="${#skipped[@]} tests"
echo "Skipped in $build: $count, and why:"
silent=0
for name in "${skipped[@]}"; do
    # The test's output as the log holds it; GoogleTest gives its skip message after a "file:line: Skipped" line.
    reason=$(awk -v want="$name" '
        /^[0-9]+\/[0-9]+ Testing: / { current = substr($0, index($0, "Testing: ") + 9); reading = 0; next }
        current != want { next }
        /^Output:$/ { getline; reading = 1; next }
        /^<end of output>$/ { reading = 0; next }
        reading { lines[++n] = $0 }
        END {
            from = 0
            for (i = 1; i <= n; ++i) if (lines[i] ~ /: Skipped$/) from = i + 1
            if (from == 0) from = 1
            for (i = from; i <= n; ++i) {
                if (lines[i] ~ /^\[  SKIPPED \]/ || lines[i] ~ /^\[  *(OK|PASSED) /) break
                if (lines[i] ~ /^(Running main|Note: Google Test filter|\[=+\]|\[-+\])/) continue
                if (lines[i] != "") printf "%s%s", (printed++ ? "; " : ""), lines[i]
            }
        }' "$log")
    if [ -z "$reason" ]; then
        echo "  $name: no reason given"
        silent=1
    else
        echo "  $name: $reason"
    fi
done
if [ "$silent" -ne 0 ]; then
    echo "A test was skipped without saying why." >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
