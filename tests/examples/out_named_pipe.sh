#!/usr/bin/env bash
# An --out path that names a pipe is refused before anything is rendered, with exit code 2 and a reason that says
# it is a named pipe: the decoder reads the recording back from the path, which a pipe cannot give. The run never
# blocks, whether or not a reader waits on the pipe, and never opens it: a waiting reader keeps waiting, sees no
# byte and no end of its input. Every run is stopped after a time limit, the reader too.
#   out_named_pipe.sh <the example program> [emulator command and its arguments, for a cross build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=("${@:2}" "$1")
source "$here/run_bounded.sh"
reader=
make_work reader

pipe=$work/scene.wav
mkfifo "$pipe"
reason="$pipe cannot be read back: it is a named pipe, and the decoder reads the recording back from a regular file only"

run_bounded --seconds 10 --out "$pipe"
expect_refused "a pipe without a reader" "$reason"

# The reader waits in its open until a writer opens the pipe.
timeout -k 10 "$limit" cat "$pipe" >"$work/read" &
reader=$!
run_bounded --seconds 10 --out "$pipe"
expect_refused "a pipe with a reader" "$reason"
# Had the run opened the pipe, the reader would have seen the end of its input and left: a writer opening the
# pipe now would wait for a reader in vain.
kill -0 "$reader" 2>/dev/null || fail "the reader left: the run opened the pipe and closed it again"
timeout -k 10 "$limit" bash -c 'printf after >"$1"' - "$pipe" ||
    fail "no reader was left on the pipe: the run opened it and closed it again"
wait "$reader" || fail "the reader failed"
reader=
[ "$(cat "$work/read")" = after ] ||
    fail "the reader got '$(head -c 80 "$work/read")' from the run before the text written after it"
echo "an --out path that names a named pipe is refused at once, with or without a reader, the pipe left unopened"
