# Sourced by the example host's script tests: runs the example program under a time limit, so that a run that
# hangs fails the test instead of holding it up, and holds a refusal to the program's rules.
# The sourcing script sets `program` (an array: a cross build's emulator command, then the program) and `work` (a
# folder of its own, which make_work makes).

fail() { echo "FAIL: $*" >&2; exit 1; }

# Makes `work`, a folder of the script's own, removed when the script exits. Given a variable's name, the process
# whose id that variable holds at the exit (a pipe's reader or writer the script started), if any, is stopped first.
make_work() {
    work=$(mktemp -d)
    stopped_at_exit=${1:-}
    trap 'if [ -n "$stopped_at_exit" ] && [ -n "${!stopped_at_exit}" ]; then kill "${!stopped_at_exit}" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
}

# Runs the program with the arguments given, stopped after `limit` seconds; sets `code`, `out` and `err`.
limit=120
run_bounded() {
    code=0
    timeout -k 10 "$limit" "${program[@]}" "$@" >"$work/stdout" 2>"$work/stderr" || code=$?
    out=$(cat "$work/stdout")
    err=$(cat "$work/stderr")
    if [ "$code" = 124 ] || [ "$code" = 137 ]; then
        fail "$*: still running after $limit s, stopped"
    fi
}

# Fails unless the last run exited with 2 and gave one line on standard error, the program's name first, that
# holds `reason` (a fixed text), and, unless `rendered` is given, rendered nothing.
expect_refused() {  # what, reason [rendered]
    local what=$1 reason=$2 rendered=${3:-}
    [ "$code" = 2 ] || fail "$what: exit code $code, not 2
stdout: $out
stderr: $err"
    [ "$(wc -l <"$work/stderr")" = 1 ] && [[ "$err" == "spatial_scene: "* ]] ||
        fail "$what: the error output is not one line that starts with the program's name:
$err"
    [[ "$err" == *"$reason"* ]] || fail "$what: the error output does not say '$reason':
$err"
    if [ -z "$rendered" ] && [[ "$out" == *rendered* ]]; then
        fail "$what: the scene was rendered before the refusal:
$out"
    fi
    if [[ "$out" == *"verdict for"* ]]; then
        fail "$what: the decoder was asked:
$out"
    fi
}
