#!/usr/bin/env bash
# scripts/run-example.sh answers --help and a mistaken option at once: the usage (with the --out default the script
# really uses) and the exit code, before it installs or builds anything. Commands that installing or building would
# run are replaced by stubs that leave a mark; no mark may be left.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in cmake ninja apt-get dpkg-query sudo; do
    printf '#!/bin/sh\ntouch "%s/ran-%s"\nexit 1\n' "$stubs" "$tool" >"$stubs/$tool"
    chmod +x "$stubs/$tool"
done
script="$root/scripts/run-example.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The default the script passes when --out is not given, as its source states it.
default_out=$(sed -n 's/^default_out="\(.*\)"$/\1/p' "$script")
[ -n "$default_out" ] || fail "no default_out in $script"
default_out=${default_out//\$build/build-example}

check() {  # expected code, stream that must hold the usage, arguments...
    local code=$1 stream=$2
    shift 2
    local out err got=0
    out=$(PATH="$stubs:$PATH" bash "$script" "$@" 2>"$stubs/err") || got=$?
    err=$(cat "$stubs/err")
    [ "$got" = "$code" ] || fail "$* exited with $got, not $code"
    local text=$out
    [ "$stream" = err ] && text=$err
    grep -q -- "usage: scripts/run-example.sh" <<<"$text" || fail "$*: no usage on std$stream"
    grep -q -- "--out FILE.wav .*(default $default_out)" <<<"$text" || fail "$*: the usage does not give $default_out"
    if ls "$stubs"/ran-* >/dev/null 2>&1; then fail "$*: ran $(ls "$stubs" | grep ran-) before answering"; fi
}

check 0 out --help
check 0 out -h
check 2 err --bogus
check 2 err --rate 48000 --colour blue
check 2 err --text
echo "run-example.sh answers --help and mistaken options at once"
