#!/usr/bin/env bash
# The timed run's offset error for XTEST key presses at known times, and how
# late its clicks go out: on an idle machine, with the window's event loop held
# 30 ms of every 60 (a slow repaint), and with that beside four compiler runs.
#   bench/timed_keys.sh [BUILD_DIR] [NOTES]     (default build/dev, 120 notes)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/dev}
NOTES=${2:-120}
cmake --build "$BUILD" --target bench_timedkeys >/dev/null

source "$ROOT/tests/e2e/lib.sh"
trap - INT TERM
e2e_start_xvfb 2>/dev/null
LOADS=()
stop_loads() {
  for pid in "${LOADS[@]}"; do kill "$pid" 2>/dev/null || true; done
  LOADS=()
}
trap 'stop_loads; e2e_cleanup' EXIT

row() { printf '%-28s %s\n' "$1" "$2"; }
measure() {
  local label=$1 paint=$2
  "$BUILD/bench/bench_timedkeys" "$NOTES" "$paint" 2>/dev/null | while read -r line; do row "$label" "$line"; done
}
measure "idle" 0
measure "loop busy 30 of 60 ms" 30
for _ in 1 2 3 4; do
  bash -c 'while :; do printf "#include <bits/stdc++.h>\nint main(){}\n" | c++ -std=c++20 -O2 -x c++ - -o /dev/null; done' &
  LOADS+=($!)
done
sleep 2
measure "busy + 4 compiler runs" 30
stop_loads
