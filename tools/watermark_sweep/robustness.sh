#!/usr/bin/env bash
# What the watermark survives: renders random texts of the longest length at one rate through the engine (speech,
# music and noise, see make_material.sh), passes every recording through what may happen to it after the engine
# (16-bit, gain changes, resampling, mono, trimming, lossy codecs at 128 kbit/s, added noise) and prints, per
# treatment, how many texts the decoder still finds.
# Needs sox and ffmpeg (libmp3lame, aac, libopus) and a build with -DZENTARO_BUILD_WATERMARK_SWEEP=ON.
# Usage: robustness.sh BUILD_DIR MATERIAL_DIR WORK_DIR [RATE [TEXTS_PER_KIND [JOBS]]]
set -euo pipefail
build=${1:?usage: robustness.sh BUILD_DIR MATERIAL_DIR WORK_DIR [RATE [TEXTS_PER_KIND [JOBS]]]}
material=${2:?material directory}
work=${3:?work directory}
rate=${4:-48000}
texts=${5:-10}
jobs=${6:-3}
sweep="$build/tools/watermark_sweep/watermark_sweep"

# TREATMENTS (space-separated) picks some of the treatments below; with REUSE=1 the renders of an earlier run in
# WORK_DIR are used again.
if [[ "${REUSE:-0}" != 1 || ! -f "$work/rendered/renders.txt" ]]; then
rm -rf "$work"
mkdir -p "$work/rendered"
"$sweep" --material "$material" --rates "$rate" --texts "$texts" --offsets 0 --jobs "$jobs" --keep "$work/rendered" \
  > "$work/render_report.txt"
fi

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# treat NAME IN OUT: one treatment of one recording.
treat() {
  local name=$1 in=$2 out=$3 seconds
  case $name in
    float) cp "$in" "$out" ;;
    pcm16) sox "$in" -b 16 "$out" ;;
    gain-6dB) sox "$in" -b 16 "$out" gain -6 ;;
    gain-20dB) sox "$in" -b 16 "$out" gain -20 ;;
    gain+6dB-clipped) sox "$in" -b 16 "$out" gain 6 2>/dev/null ;;
    resampled-44100) sox "$in" -b 16 "$out" rate -v 44100 ;;
    resampled-96000) sox "$in" -b 16 "$out" rate -v 96000 ;;
    resampled-32000) sox "$in" -b 16 "$out" rate -v 32000 ;;
    mono) sox "$in" -b 16 "$out" remix 1v0.5,2v0.5 ;;
    trimmed) sox "$in" -b 16 "$out" trim 1.37 -0.61 ;;
    mp3-128k) ff -i "$in" -c:a libmp3lame -b:a 128k "$out.mp3" && ff -i "$out.mp3" -c:a pcm_s16le "$out" && rm "$out.mp3" ;;
    aac-128k) ff -i "$in" -c:a aac -b:a 128k "$out.m4a" && ff -i "$out.m4a" -c:a pcm_s16le "$out" && rm "$out.m4a" ;;
    opus-128k) ff -i "$in" -c:a libopus -b:a 128k "$out.opus" && ff -i "$out.opus" -c:a pcm_s16le "$out" && rm "$out.opus" ;;
    noise-50dBFS|noise-40dBFS|noise-30dBFS)
      local level=${name#noise}; level=${level%dBFS}
      seconds=$(soxi -D "$in")
      # White noise of the given RMS level (uniform noise: RMS = peak / sqrt(3)).
      sox -n -r "$(soxi -r "$in")" -c 2 -e floating-point -b 32 "$out.noise.wav" synth "$seconds" whitenoise \
        vol "$(awk -v l="$level" 'BEGIN{printf "%.6f", sqrt(3) * 10^(l/20)}')"
      sox -m -v 1 "$in" -v 1 "$out.noise.wav" -b 16 "$out" && rm "$out.noise.wav" ;;
  esac
}

treatments=(float pcm16 gain-6dB gain-20dB gain+6dB-clipped resampled-44100 resampled-96000 resampled-32000 mono
            trimmed mp3-128k aac-128k opus-128k noise-50dBFS noise-40dBFS noise-30dBFS)
if [[ -n "${TREATMENTS:-}" ]]; then read -r -a treatments <<<"$TREATMENTS"; fi
printf "%-18s %s\n" treatment "found/tried"
for t in "${treatments[@]}"; do
  mkdir -p "$work/$t"
  : > "$work/$t/list.txt"
  while read -r file text _; do
    out="$work/$t/$(basename "$file")"
    treat "$t" "$file" "$out"
    echo "$out $text" >> "$work/$t/list.txt"
  done < "$work/rendered/renders.txt"
  result=$("$sweep" --decode-list "$work/$t/list.txt" --jobs "$jobs" | tee "$work/$t/report.txt" | tail -1)
  kinds=""
  for k in speech music noise; do
    tried=$(grep -c "/${k}_" "$work/$t/list.txt" || true)
    missed=$(grep -c "^missed .*/${k}_" "$work/$t/report.txt" || true)
    kinds="$kinds $k $((tried - missed))/$tried"
  done
  printf "%-18s %s (%s)\n" "$t" "${result#found }" "${kinds# }"
  rm -f "$work/$t"/*.wav
done
