#!/usr/bin/env bash
# scripts/run-example.sh answers --help and a mistaken option at once, before it installs or builds anything: the
# example program's own usage text, naming the script and the --out default the script uses, and the exit code.
# Commands that installing or building would run are replaced by stubs that leave a mark; no mark may be left.
#   run_example_options.sh <the example program> [emulator command and its arguments, for a cross build]
set -euo pipefail
program=$1
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in cmake ninja apt-get dpkg-query sudo; do
    printf '#!/bin/sh\ntouch "%s/ran-%s"\nexit 1\n' "$stubs" "$tool" >"$stubs/$tool"
    chmod +x "$stubs/$tool"
done
script="$root/scripts/run-example.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The program's usage as the script must give it: its own name and the default the README gives for the script.
program_usage=$("$@" "$program" --help) || fail "$program --help failed"
want=$(sed -e 's|^usage: spatial_scene |usage: scripts/run-example.sh |' \
           -e 's|(default spatial_scene\.wav)|(default build-example/example-output/spatial_scene.wav)|' \
           <<<"$program_usage")
[ "$want" != "$program_usage" ] || fail "the program's usage names neither the program nor its --out default"

check() {  # expected code, stream that must end with the usage, arguments...
    local code=$1 stream=$2
    shift 2
    local got=0 text
    PATH="$stubs:$PATH" bash "$script" "$@" >"$stubs/out" 2>"$stubs/err" || got=$?
    [ "$got" = "$code" ] || fail "$* exited with $got, not $code"
    if [ "$stream" = out ]; then
        text=$(cat "$stubs/out")
    else
        [ -s "$stubs/out" ] && fail "$*: wrote to stdout: $(cat "$stubs/out")"
        text=$(tail -n +2 "$stubs/err")  # after the line that names the mistake
    fi
    [ "$text" = "$want" ] || fail "$*: the usage on std$stream is not the program's:
$(diff <(echo "$want") <(echo "$text"))"
    if ls "$stubs"/ran-* >/dev/null 2>&1; then fail "$*: ran $(ls "$stubs" | grep ran-) before answering"; fi
}

check 0 out --help
check 0 out -h
check 2 err --bogus
check 2 err --rate 48000 --colour blue
check 2 err --text
echo "run-example.sh answers --help and mistaken options at once, with the example program's usage"
