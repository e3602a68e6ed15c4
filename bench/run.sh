#!/usr/bin/env bash
# Builds the benchmark programs and prints their figures in one table.
#   bench/run.sh [BUILD_DIR]      (default build/bench, an optimised build)
# Start-up time and memory are measured on a private Xvfb display with a private
# PulseAudio server (null sink), so the built-in synthesizer opens as it would on
# a desktop. The floor is a bare Qt window with a menu bar; VMPK, where installed,
# is shown as a reference. KELVITAN_BENCH_RUNS (default 5) sets the start-up
# runs, KELVITAN_BENCH_DRIFT_NOTES (default 1000) the model-performance notes.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/bench}
RUNS=${KELVITAN_BENCH_RUNS:-5}
NOTES=${KELVITAN_BENCH_DRIFT_NOTES:-1000}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVITAN_TESTS=OFF >/dev/null
fi
targets=(kelvitan bench_startup floor_window)
for t in bench_keylatency bench_midilatency bench_handover bench_handover_pileup bench_model_drift bench_accompaniment bench_grid bench_scorefile bench_interchange_midi bench_musicxml bench_record bench_import_bounds; do
  [ -f "$ROOT/bench/$t.cpp" ] && targets+=("$t")
done
cmake --build "$BUILD" --target "${targets[@]}" >"$BUILD/bench-build.log" 2>&1 ||
  { tail -n 30 "$BUILD/bench-build.log"; exit 1; }

# The servers and their clean-up come from the whole-program tests.
source "$ROOT/tests/e2e/lib.sh"
trap - INT TERM
e2e_start_xvfb 2>/dev/null
e2e_start_pulse 2>/dev/null

row() { printf '%-34s %s\n' "$1" "$2"; }
section() { printf '\n%s\n' "$1"; printf '%.0s-' {1..78}; echo; }

section "Start-up: launch to mapped main window, VmRSS 1 s later, launch to sound stream ($RUNS runs, 1 warm-up)"
startup="$BUILD/bench/bench_startup --runs $RUNS"
$startup --header
$startup --sound "kelvitan (built-in synth)" Kelvitan "$BUILD/bin/kelvitan" || true
$startup "floor: Qt window + menu bar" Floor "$BUILD/bench/floor_window" || true
if command -v vmpk >/dev/null 2>&1; then
  $startup --sound "vmpk (reference)" "Virtual MIDI Piano Keyboard" vmpk || true
else
  row "vmpk (reference)" "not installed"
fi

# The in-process benchmarks print their own figure lines; each line is one row.
section "In-process figures"
run_bench() {
  local name=$1
  shift
  local bin=$BUILD/bench/$name
  if [ ! -x "$bin" ]; then
    row "$name" "not built"
    return
  fi
  local out
  out=$(QT_QPA_PLATFORM=offscreen "$bin" "$@" 2>/dev/null) || out="failed (exit $?)"
  while IFS= read -r line; do
    [ -n "$line" ] && row "$name" "$line"
  done <<<"$out"
}
run_bench bench_keylatency
run_bench bench_midilatency
run_bench bench_handover
run_bench bench_handover_pileup
run_bench bench_model_drift "$NOTES"
run_bench bench_accompaniment "${KELVITAN_BENCH_SONG_SECONDS:-180}"
run_bench bench_grid
run_bench bench_scorefile
run_bench bench_interchange_midi
run_bench bench_musicxml
run_bench bench_import_bounds
run_bench bench_record
echo

# Key press to sound out of the sound server, beside VMPK (a test dependency),
# and on a JACK server with a 128-frame period.
section "Key press to sound (bench/sound_latency.sh)"
bash "$ROOT/bench/sound_latency.sh" "$BUILD/bin/kelvitan" "${KELVITAN_BENCH_PRESSES:-30}" 4 2>/dev/null ||
  row "sound_latency" "failed"
