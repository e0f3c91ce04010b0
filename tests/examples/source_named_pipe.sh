#!/usr/bin/env bash
# A --source path that names a pipe is refused before anything is rendered, with exit code 2 and a reason that says
# it is a named pipe: a recording is read whole from a regular file. The run never blocks, whether or not a writer
# waits on the pipe, and never opens it: a waiting writer keeps waiting, and its bytes go to the reader that comes
# after the run. Every run is stopped after a time limit, the writer too.
#   source_named_pipe.sh <the example program> [emulator command and its arguments, for a cross build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=("${@:2}" "$1")
source "$here/run_bounded.sh"
writer=
make_work writer

pipe=$work/voice.wav
mkfifo "$pipe"
reason="spatial_scene: $pipe: cannot be read: it is a named pipe, and a recording is read from a regular file only"

run_bounded --seconds 10 --out "$work/scene.wav" --source "$pipe"
expect_refused "a pipe without a writer" "$reason"

# The writer waits in its open until a reader opens the pipe.
timeout -k 10 "$limit" bash -c 'printf before >"$1"' - "$pipe" &
writer=$!
run_bounded --seconds 10 --out "$work/scene.wav" --source "$pipe"
expect_refused "a pipe with a writer" "$reason"
# Had the run opened the pipe, the writer would have written into it and left (or died of SIGPIPE once the run
# closed it): the reader that comes now would wait for a writer in vain.
kill -0 "$writer" 2>/dev/null || fail "the writer left: the run opened the pipe"
got=$(timeout -k 10 "$limit" cat "$pipe") || fail "no writer was left on the pipe: the run opened it"
wait "$writer" || fail "the writer failed"
writer=
[ "$got" = before ] || fail "the reader got '$got' after the run, not the writer's bytes"
[ ! -e "$work/scene.wav" ] || fail "a recording was written"
echo "a --source path that names a named pipe is refused at once, with or without a writer, the pipe left unopened"
