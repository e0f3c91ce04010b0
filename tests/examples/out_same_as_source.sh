#!/usr/bin/env bash
# An --out path that is the same file as a --source (the same name, another spelling of it, a symbolic link either
# way, a hard link; as the second source as well as the first) is refused before anything is rendered or written,
# with exit code 2 and one line naming both: the user's recording keeps every byte, and no file is left beside it.
#   out_same_as_source.sh <the example program> [emulator command and its arguments, for a cross build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=("${@:2}" "$1")
source "$here/run_bounded.sh"
make_work

# The user's own recordings: WAV files at the scene's rate that the program would play (a second of 16-bit mono at
# 48 kHz, each of its own bytes), so that a run that took one as a source and wrote over it would go through and
# change it.
le() {  # value, bytes: the value's little-endian bytes
    local i
    for ((i = 0; i < $2; i++)); do printf '\\x%02x' $(($1 >> (8 * i) & 255)); done
}
recording() {  # path
    local data=96000
    { printf 'RIFF'; printf "$(le $((36 + data)) 4)"; printf 'WAVEfmt '; printf "$(le 16 4)"
      printf "$(le 1 2)$(le 1 2)$(le 48000 4)$(le 96000 4)$(le 2 2)$(le 16 2)"
      printf 'data'; printf "$(le $data 4)"; head -c $data /dev/urandom; } >"$1"
}
takes=$work/takes
mkdir "$takes"
recording "$takes/mine.wav"
recording "$takes/other.wav"
cp "$takes/mine.wav" "$work/mine.original"
ln -s mine.wav "$takes/link.wav"
ln "$takes/mine.wav" "$takes/hard.wav"
listing=$(ls -A "$takes")

# Each case: what it is, the --out path, the --source path named in the refusal, then the --source options.
check() {
    local what=$1 out_path=$2 named=$3
    shift 3
    run_bounded --seconds 10 --out "$out_path" "$@"
    expect_refused "$what" \
        "spatial_scene: $out_path is the same file as --source $named: the scene would replace the recording it plays"
    cmp -s "$takes/mine.wav" "$work/mine.original" || fail "$what: the recording was changed"
    [ "$(ls -A "$takes")" = "$listing" ] || fail "$what: the folder holds $(ls -A "$takes" | tr '\n' ' ')"
}
check "the same name" "$takes/mine.wav" "$takes/mine.wav" --source "$takes/mine.wav"
check "another spelling of the name" "$takes/../takes/./mine.wav" "$takes/mine.wav" --source "$takes/mine.wav"
check "--out a symbolic link to the source" "$takes/link.wav" "$takes/mine.wav" --source "$takes/mine.wav"
check "--source a symbolic link to --out" "$takes/mine.wav" "$takes/link.wav" --source "$takes/link.wav"
check "a hard link" "$takes/hard.wav" "$takes/mine.wav" --source "$takes/mine.wav"
check "the second source" "$takes/link.wav" "$takes/mine.wav" --source "$takes/other.wav" --source "$takes/mine.wav"
echo "an --out path that is the same file as a --source is refused, the recording left as it was"
