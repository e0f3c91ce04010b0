#!/usr/bin/env bash
# The recording takes the place of the file at the --out path only when whole. A write that fails part-way ends the
# run with exit code 1 and one line naming the path and the system's reason; a file that was at the path keeps
# every byte, none is left where there was none, and no file is left beside it (where the recording is written):
#   - under a file-size limit (ulimit -f 100: 102,400 bytes; SIGXFSZ left to its default, which would end the
#     program, so that the program must ignore it itself): "File too large";
#   - on a full disk (a 1 MiB tmpfs in a mount namespace of the test's own; told and not run where no namespace can
#     be made): "No space left on device";
#   - a run ended by SIGTERM or SIGINT part-way through its render ends as the signal ends it.
# A whole recording written to a symbolic link replaces the file the link names, which keeps its permissions, and
# the link stays.
#   out_replaced_whole.sh <the example program> [emulator command and its arguments, for a cross build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/run_bounded.sh"

# The signals the checks rely on, at their defaults whatever the caller ignores (a background job ignores SIGINT).
defaults=()
if env --default-signal=XFSZ true 2>/dev/null; then defaults=(env --default-signal=XFSZ,INT,TERM); fi

# The runs of one case write into `folder`; a file there before the run, if any, is a recording of the user's.
# Fails unless the folder holds what it held before the run, byte for byte.
expect_folder_as_it_was() {  # what
    local listing
    listing=$(cd "$folder" && ls -A)
    [ "$listing" = "$before" ] || fail "$1: the folder holds '$listing', not '$before'"
    if [ -e "$folder/take.wav" ]; then
        cmp -s "$folder/take.wav" "$work/take.original" || fail "$1: the recording already there was changed"
    fi
}

# Runs a 10 s scene into `folder`/take.wav, with and without a recording there, and expects the failure `reason`.
expect_write_fails() {  # what, reason
    local what
    for existing in yes no; do
        what="$1, $([ $existing = yes ] && echo "a recording already there" || echo "no file there")"
        rm -f "$folder/take.wav"
        [ $existing = no ] || cp "$work/take.original" "$folder/take.wav"
        before=$(cd "$folder" && ls -A)
        run_bounded --seconds 10 --out "$folder/take.wav"
        [ "$code" = 1 ] || fail "$what: exit code $code, not 1
stdout: $out
stderr: $err"
        [ "$(wc -l <"$work/stderr")" = 1 ] || fail "$what: the error output is not one line:
$err"
        local kept="no file is left there"
        [ $existing = no ] || kept="the file that was there is left as it was"
        local want="spatial_scene: $folder/take.wav: could not be written whole: $2 ($kept)"
        [ "$err" = "$want" ] || fail "$what: the error output is
$err
not
$want"
        [[ "$out" != *"verdict for"* ]] || fail "$what: the decoder was asked"
        expect_folder_as_it_was "$what"
    done
}

if [ "${1:-}" = --on-a-full-disk ]; then
    # Inside a mount namespace of its own: a tmpfs too small for the recording over the folder.
    work=$2
    program=("${@:4}" "$3")
    folder=$work/full
    mount -t tmpfs -o size=1m tmpfs "$folder"
    expect_write_fails "on a full disk" "No space left on device"
    exit 0
fi

make_work
program=("${defaults[@]}" "${@:2}" "$1")
folder=$work/takes
mkdir "$folder"
# The user's recording: 300,000 bytes of a take of its own, which fits the small disk beside nothing much else.
head -c 300000 /dev/urandom >"$work/take.original"

program=(sh -c 'ulimit -f 100 && exec "$@"' - "${defaults[@]}" "${@:2}" "$1")
expect_write_fails "under a file-size limit" "File too large"

mkdir "$work/full"
namespace=()
if unshare -m --propagation private true 2>/dev/null; then
    namespace=(unshare -m --propagation private)
elif unshare -rm --propagation private true 2>/dev/null; then
    namespace=(unshare -rm --propagation private)
fi
if [ ${#namespace[@]} -gt 0 ]; then
    "${namespace[@]}" bash "$0" --on-a-full-disk "$work" "$@" || fail "on a full disk: see above"
    echo "on a full disk: run on a 1 MiB tmpfs"
else
    echo "on a full disk: not run, no mount namespace can be made here (unshare -m needs root or user namespaces)"
fi

# Stopped part-way: the run is ended once a megabyte of its hour-long recording lies beside the path.
program=("${defaults[@]}" "${@:2}" "$1")
for signal in TERM INT; do
    what="ended by SIG$signal"
    cp "$work/take.original" "$folder/take.wav"
    before=$(cd "$folder" && ls -A)
    timeout -k 10 "$limit" "${program[@]}" --seconds 3600 --out "$folder/take.wav" >"$work/stdout" 2>"$work/stderr" &
    run=$!
    beside=
    for ((tries = 0; tries < limit * 20; tries++)); do
        beside=$(find "$folder" -name '.take.wav.*' -size +1M -print -quit)
        [ -z "$beside" ] && kill -0 "$run" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$beside" ] || { kill "$run" 2>/dev/null || true; fail "$what: no recording grew beside the path:
$(cat "$work/stderr")"; }
    kill -s "$signal" "$run"
    code=0
    wait "$run" || code=$?
    [ "$code" = $((128 + $(kill -l "$signal"))) ] || fail "$what: exit code $code: $(cat "$work/stderr")"
    expect_folder_as_it_was "$what"
done
# Whole: the link stays a link, the file it names holds the new recording (a float WAV file as long as its header
# says) with the permissions it had, and nothing is left beside it.
cp "$work/take.original" "$folder/take.wav"
chmod 0604 "$folder/take.wav"
ln -s take.wav "$folder/link.wav"
before=$(cd "$folder" && ls -A)
# A whole run, decoding included, takes minutes under the sanitizers on a busy machine.
limit=600
run_bounded --seconds 10 --out "$folder/link.wav"
[ "$code" = 0 ] || fail "through a link: exit code $code
stdout: $out
stderr: $err"
[ -L "$folder/link.wav" ] || fail "through a link: the link was replaced"
[ "$(cd "$folder" && ls -A)" = "$before" ] || fail "through a link: the folder holds $(cd "$folder" && ls -A)"
[ "$(stat -c %a "$folder/take.wav")" = 604 ] || fail "through a link: the file's permissions are now $(stat -c %a "$folder/take.wav")"
size=$(stat -c %s "$folder/take.wav")
riff=$(od -An -t u4 -j 4 -N 4 "$folder/take.wav" | tr -d ' ')
[ "$((riff + 8))" = "$size" ] || fail "through a link: the header announces $((riff + 8)) bytes, the file holds $size"
[ "$size" -gt 3000000 ] || fail "through a link: the recording holds only $size bytes"
echo "a recording takes the place of the file at its path only when whole; a failed write names the system's reason"
