#!/usr/bin/env bash
# A path that the permissions forbid to use is refused with exit code 2 and the system's reason. An --out path that
# cannot be written or read back (the decoder reopens it): before anything is rendered when it can be told then, an
# existing file left as it was, also when its folder lets no file be made beside it (where the recording is written
# first); after the render, without asking the decoder, when only the file made shows it (a umask that leaves its
# owner no read permission). A --source that cannot be read: before anything is rendered. The runs need a user whom
# the permissions bind: run as root, they run as nobody (uid 65534).
#   path_permissions.sh <the example program> [emulator command and its arguments, for a cross build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/run_bounded.sh"
make_work

as_user=()
if [ "$(id -u)" = 0 ]; then
    command -v setpriv >/dev/null || { echo "not run: root reads and writes every file, and setpriv is missing"; exit 77; }
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown 65534:65534 "$work"
fi
"${as_user[@]}" test -x "$1" ||
    { echo "not run: the unprivileged user cannot reach the program $1"; exit 77; }
plain=("${as_user[@]}" "${@:2}" "$1")
# The files a run makes get no read permission for their owner.
unreadable=(sh -c 'umask 0477 && exec "$@"' - "${plain[@]}")
chmod 0755 "$work"

# An existing file, made by the user the runs are made as, with the permissions given.
existing() {  # path, mode
    echo "a file of the user's own" >"$1"
    [ ${#as_user[@]} = 0 ] || chown 65534:65534 "$1"
    chmod "$2" "$1"
}

program=("${plain[@]}")
existing "$work/write_only.wav" 0200
run_bounded --seconds 10 --out "$work/write_only.wav"
expect_refused "an existing file without read permission" "write_only.wav cannot be read back: Permission denied"
[ "$(cat "$work/write_only.wav")" = "a file of the user's own" ] || fail "the write-only file was changed"

existing "$work/read_only.wav" 0400
run_bounded --seconds 10 --out "$work/read_only.wav"
expect_refused "an existing file without write permission" "read_only.wav cannot be written: Permission denied"
[ "$(cat "$work/read_only.wav")" = "a file of the user's own" ] || fail "the read-only file was changed"

mkdir "$work/read_only_folder"
[ ${#as_user[@]} = 0 ] || chown 65534:65534 "$work/read_only_folder"
chmod 0555 "$work/read_only_folder"
run_bounded --seconds 10 --out "$work/read_only_folder/scene.wav"
expect_refused "a new file in a folder without write permission" \
    "read_only_folder/scene.wav cannot be written: Permission denied"
[ ! -e "$work/read_only_folder/scene.wav" ] || fail "a file was made in the read-only folder"

mkdir "$work/closed_folder"
existing "$work/closed_folder/take.wav" 0600
[ ${#as_user[@]} = 0 ] || chown 65534:65534 "$work/closed_folder"
chmod 0555 "$work/closed_folder"
run_bounded --seconds 10 --out "$work/closed_folder/take.wav"
expect_refused "an existing file in a folder without write permission" \
    "closed_folder/take.wav cannot be written: no file can be made beside it in its folder (Permission denied)"
[ "$(cat "$work/closed_folder/take.wav")" = "a file of the user's own" ] || fail "the file in the closed folder was changed"
[ "$(ls -A "$work/closed_folder")" = take.wav ] || fail "a file was made in the closed folder"

existing "$work/unreadable_source.wav" 0200
run_bounded --seconds 10 --out "$work/scene.wav" --source "$work/unreadable_source.wav"
expect_refused "a source without read permission" "unreadable_source.wav: cannot be read: Permission denied"
[ ! -e "$work/scene.wav" ] || fail "a recording was written"

program=("${unreadable[@]}")
run_bounded --seconds 10 --out "$work/unreadable.wav"
expect_refused "a new file made without read permission" "unreadable.wav cannot be read back: Permission denied" \
    rendered
[[ "$out" == *"wrote $work/unreadable.wav"* ]] || fail "the recording was not written before the refusal:
$out"
echo "a path the permissions forbid is refused with the system's reason, before rendering when it can be"
