#!/usr/bin/env bash
# Makes the programme material the watermark sweep renders through the engine: speech with the pauses between its
# sentences (several voices and speaking rates), music-like material (plucked chords and a bass line) and noise,
# each as a mono 32-bit float WAV file at every rate the engine runs at:
#   <out>/speech_<rate>.wav, <out>/music_<rate>.wav, <out>/noise_<rate>.wav
# Given the path of the built write_band program, it also writes the example host's band (plucked arpeggio, drum
# loop and sawtooth bass at 120 beats per minute), a second music-like kind: <out>/band_<rate>.wav.
# Needs espeak-ng and sox. Usage: make_material.sh OUT_DIR [WRITE_BAND]
set -euo pipefail
out=${1:?usage: make_material.sh OUT_DIR [WRITE_BAND]}
write_band=${2:-}
# sox's noise and plucked strings draw from a generator seeded anew on every run; with -R it starts from the same
# seed, so the material, and the sweep's figures on it, come out the same each time it is made.
export SOX_OPTS="-R ${SOX_OPTS:-}"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rates=(8000 11025 16000 22050 24000 32000 44100 48000 88200 96000 192000)
base=48000

sentences=(
  "The quick brown fox jumps over the lazy dog."
  "Please call Stella and ask her to bring these things with her from the store."
  "Six spoons of fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob."
  "We also need a small plastic snake and a big toy frog for the kids."
  "She can scoop these things into three red bags, and we will go meet her Wednesday at the train station."
  "When the sunlight strikes raindrops in the air, they act as a prism and form a rainbow."
  "The rainbow is a division of white light into many beautiful colours."
  "These take the shape of a long round arch, with its path high above, and its two ends apparently beyond the horizon."
  "There is, according to legend, a boiling pot of gold at one end."
  "People look, but no one ever finds it."
  "Throughout the centuries people have explained the rainbow in various ways."
  "Some have accepted it as a miracle without physical explanation."
)
# voice : words per minute
voices=(en-us:150 en-gb+f3:175 en-us+m3:120 en-gb-scotland:200 de+f2:165 fr+m1:140 en-us+f4:230 en-029:180)
# pauses between sentences, seconds (quiet passages the writer leaves unmarked)
pauses=(0.35 0.8 0.5 1.2 0.6 0.4 1.0 0.7 0.3 0.9 0.55 1.5)

parts=()
n=0
for round in 0 1; do
  for v in "${!voices[@]}"; do
    voice=${voices[$v]%%:*}
    wpm=${voices[$v]##*:}
    s=${sentences[$(( (v * 3 + round * 5) % ${#sentences[@]} ))]}
    s2=${sentences[$(( (v * 3 + round * 5 + 1) % ${#sentences[@]} ))]}
    f="$work/s$n.wav"
    espeak-ng -v "$voice" -s "$wpm" -w "$work/raw$n.wav" "$s $s2"
    pause=${pauses[$(( n % ${#pauses[@]} ))]}
    sox "$work/raw$n.wav" -r $base -c 1 -e floating-point -b 32 "$f" gain -3 rate -v pad 0 "$pause"
    parts+=("$f")
    n=$((n + 1))
  done
done
sox "${parts[@]}" "$work/speech.wav" norm -3

# Music-like: a chord progression of plucked strings over a bass line and a soft pad, with a drum kit (kick, snare,
# hi-hat) at 120 beats per minute, about a minute.
chords=("C4 E4 G4" "A3 C4 E4" "F3 A3 C4" "G3 B3 D4" "E3 G3 B3" "D4 F4 A4" "G3 B3 F4" "C4 E4 G4")
bass=(C2 A1 F1 G1 E2 D2 G1 C2)
mparts=()
for rep in 0 1 2 3; do
  for i in "${!chords[@]}"; do
    f="$work/m${rep}_$i.wav"
    read -r a b c <<<"${chords[$i]}"
    len=$(awk -v r=$rep -v i=$i 'BEGIN{printf "%.2f", 1.5 + 0.5 * ((r + i) % 2)}')
    sox -n -r $base -c 1 -e floating-point -b 32 "$f" synth "$len" pluck "$a" pluck "$b" pluck "$c" \
        pluck "${bass[$i]}" sine "$a" remix - fade q 0.01 "$len" 0.3 gain -6
    mparts+=("$f")
  done
done
sox "${mparts[@]}" "$work/chords.wav"
# One bar of drums (four beats of 0.5 s), each hit padded to its place, then repeated to the chords' length.
hit() { # name seconds-into-bar synth-args...
  local name=$1 at=$2; shift 2
  sox -n -r $base -c 1 -e floating-point -b 32 "$work/$name.wav" synth "$@" pad "$at" 0
  sox "$work/$name.wav" "$work/${name}_bar.wav" trim 0 2.0 pad 0 2.0 trim 0 2.0
}
hit kick1 0.0 0.18 sine 120-40 fade q 0.002 0.18 0.16 gain -2
hit kick2 1.0 0.18 sine 120-40 fade q 0.002 0.18 0.16 gain -2
hit snare1 0.5 0.15 whitenoise fade q 0.001 0.15 0.14 gain -10
hit snare2 1.5 0.15 whitenoise fade q 0.001 0.15 0.14 gain -10
for k in 0 1 2 3 4 5 6 7; do
  hit "hat$k" "$(awk -v k=$k 'BEGIN{printf "%.2f", 0.25 * k}')" 0.05 whitenoise highpass 7000 fade q 0.001 0.05 0.04 gain -16
done
sox -m "$work"/*_bar.wav "$work/bar.wav" norm -1
bars=$(awk -v d="$(soxi -D "$work/chords.wav")" 'BEGIN{printf "%d", d / 2.0}')
sox "$work/bar.wav" "$work/drums.wav" repeat "$((bars - 1))"
sox -m -v 1 "$work/chords.wav" -v 0.5 "$work/drums.wav" "$work/music.wav" norm -3

# Noise: pink noise whose level swells and fades every ten seconds, a minute long.
sox -n -r $base -c 1 -e floating-point -b 32 "$work/noise.wav" synth 60 pinknoise tremolo 0.1 80 norm -3

for kind in speech music noise; do
  for r in "${rates[@]}"; do
    sox "$work/$kind.wav" -r "$r" -e floating-point -b 32 "$out/${kind}_$r.wav" rate -v
  done
done
if [[ -n "$write_band" ]]; then
  for r in "${rates[@]}"; do "$write_band" "$r" 60 "$out/band_$r.wav"; done
fi
echo "material in $out: $(soxi -D "$out/speech_48000.wav") s of speech, $(soxi -D "$out/music_48000.wav") s of music, $(soxi -D "$out/noise_48000.wav") s of noise"
