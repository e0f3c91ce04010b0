#!/usr/bin/env bash
# Regenerates the committed constant tables and compares them with the committed files, byte for byte:
#   - the binaural decoder's HRTF tables and the spatial-quality test's reference cues, from the MIT KEMAR file that
#     Debian's libmysofa1 ships (tools/hrtf_tables, built with CMake, Release);
#   - the resampler's correction tables and half-band sets (tools/rsmp_tables, built with the commands of its
#     README).
# The generators are built in build-tables/ and write into a temporary folder; the three run side by side, about two
# minutes in all on eight cores. Any difference, or a generator that fails, fails the check and names the file.
#   check-generated-tables.sh            compare (needs scripts/install-deps.sh all: libmysofa-dev among the test
#                                        packages)
#   check-generated-tables.sh --update   the same, then write the generated files over the committed ones
#
# The generators' output is the same on every machine: their arithmetic is compiled for the baseline x86-64
# instruction set, the HRTF generator tells Eigen fixed cache sizes (its matrix products' summation order follows
# them), the correction tables' threads each compute entries of their own, and glibc is told to pick its baseline
# maths functions (sin, exp, pow and the rest have variants for FMA and AVX2 processors that can round the last bit
# differently) through the tunable below.
set -euo pipefail
cd "$(dirname "$0")/.."
build="build-tables"
sofa=/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa
codec=modules/sound_tolvins_filter/codec
update=0
case "${1:-}" in
  "") ;;
  --update) update=1 ;;
  *)
    echo "usage: $0 [--update]" >&2
    exit 2
    ;;
esac
export GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4
resampler=modules/sound_tolvins_filter/resampler

if [ ! -f "$sofa" ]; then
  echo "missing $sofa: install libmysofa-dev (scripts/install-deps.sh all)" >&2
  exit 1
fi

work=$(mktemp -d)
# A generator still running when the script stops early is stopped with it.
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
# Runs a command with its output in a log, shown only when it fails.
quiet() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}
# Starts a generator in the background: standard output to `out`, the rest to <name>.log; <name>.seconds records
# when it ended.
pids=()
generate() {
  local name=$1 out=$2
  shift 2
  (
    trap 'kill "$child" 2>/dev/null; exit 1' TERM
    "$@" >"$out" 2>"$work/$name.log" &
    child=$!
    status=0
    wait "$child" || status=$?
    echo $((SECONDS - start)) >"$work/$name.seconds"
    exit $status
  ) &
  pids+=("$name:$!")
}
mkdir -p "$build/rsmp" "$work/codec" "$work/tests"
start=$SECONDS

# The resampler generators, built with the commands of their README and started first. The half-band sets take
# one core for the longest; the correction tables run a thread on every core, at a lower priority, so that they take
# what the two single-threaded generators leave.
g++ -O2 -std=c++20 -ffp-contract=off -pthread -I modules/sound_tolvins_filter \
  tools/rsmp_tables/correction_tables.cpp "$resampler/fir_design.cpp" -o "$build/rsmp/correction_tables"
g++ -O2 -std=gnu++20 tools/rsmp_tables/halfband_sets.cpp -lquadmath -o "$build/rsmp/halfband_sets"
generate halfband_sets "$work/halfband_sets.cpp" "$build/rsmp/halfband_sets"
generate correction_tables "$work/fir_correction_tables.cpp" nice -n 10 "$build/rsmp/correction_tables"

# The HRTF generator, while they run.
quiet "$work/configure.log" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DZENTARO_BUILD_HRTF_GENERATOR=ON -DZENTARO_BUILD_TESTS=OFF -DZENTARO_BUILD_BENCH=OFF -DZENTARO_BUILD_GUI=OFF
quiet "$work/build.log" cmake --build "$build" --target generate_hrtf_tables
generate hrtf_tables "$work/hrtf_tables.out" \
  "$build/tools/hrtf_tables/generate_hrtf_tables" "$sofa" "$work/codec" "$work/tests"

broken=0
for job in "${pids[@]}"; do
  name=${job%%:*}
  if wait "${job#*:}"; then
    echo "generator $name done after $(cat "$work/$name.seconds") s"
  else
    echo "generator $name failed; the end of its output:"
    tail -n 20 "$work/$name.log"
    broken=1
  fi
done

# Generated file, committed file.
pairs=(
  "$work/codec/hrtf_tables.h" "$codec/hrtf_tables.h"
  "$work/codec/hrtf_tables_real.cpp" "$codec/hrtf_tables_real.cpp"
  "$work/codec/hrtf_tables_lossless.cpp" "$codec/hrtf_tables_lossless.cpp"
  "$work/codec/hrtf_tables_headset.cpp" "$codec/hrtf_tables_headset.cpp"
  "$work/tests/kemar_reference_cues.h" tests/sound_tolvins_filter/codec/kemar_reference_cues.h
  "$work/fir_correction_tables.cpp" "$resampler/fir_correction_tables.cpp"
  "$work/halfband_sets.cpp" "$resampler/halfband_sets.cpp"
)
differing=()
for ((i = 0; i < ${#pairs[@]}; i += 2)); do
  generated=${pairs[i]} committed=${pairs[i + 1]}
  if [ ! -s "$generated" ]; then
    echo "not generated: $committed"
    broken=1
  elif ! diff -u --label "$committed (committed)" --label "$committed (generated)" "$committed" "$generated" \
    >"$work/difference" 2>&1; then
    echo "differs from what its generator writes: $committed (the first lines of the difference):"
    head -n 20 "$work/difference"
    differing+=("$generated" "$committed")
  else
    echo "as generated: $committed"
  fi
done

if [ "$broken" -ne 0 ]; then
  echo "generated tables: a generator failed after $((SECONDS - start)) s; nothing written"
  exit 1
fi
if [ "${#differing[@]}" -eq 0 ]; then
  echo "generated tables: all $((${#pairs[@]} / 2)) files as committed ($((SECONDS - start)) s)"
  exit 0
fi
if [ "$update" -eq 1 ]; then
  for ((i = 0; i < ${#differing[@]}; i += 2)); do
    cp "${differing[i]}" "${differing[i + 1]}"
    echo "written: ${differing[i + 1]}"
  done
  echo "generated tables: $((${#differing[@]} / 2)) of $((${#pairs[@]} / 2)) files written ($((SECONDS - start)) s)"
  exit 0
fi
echo "generated tables: $((${#differing[@]} / 2)) of $((${#pairs[@]} / 2)) files differ ($((SECONDS - start)) s)"
cat <<'ADVICE'
A difference is expected only after a change to a generator (tools/hrtf_tables, tools/rsmp_tables), to its input
data or to the project code it compiles in (codec/ambisonic_encode_params.cpp, resampler/fir_design.cpp). Then
write the generated files over the committed ones and commit them with the change:
    scripts/check-generated-tables.sh --update
(new HRTF tables change the engine's output: record the pinned output anew, see
tests/end_to_end/pinned_output_test.cpp). Any other difference means that a generator's output depends on the
machine that runs it: keep the committed files and find the cause.
ADVICE
exit 1
