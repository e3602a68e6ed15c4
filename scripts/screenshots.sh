#!/usr/bin/env bash
# Saves PNGs of the main window into screenshots/: empty, with the sample score,
# during a practice performance with played marks, the same with two wrong
# notes and the marker, the review after it, and with a note selected.
#   scripts/screenshots.sh [KELVITAN_BINARY]   (default: builds build/release)
# The program runs on a private Xvfb display with a private PulseAudio server.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$ROOT/screenshots
SAMPLE=$ROOT/tests/e2e/data/sample.txt
BIN=${1:-}
if [ -z "$BIN" ]; then
  "$ROOT/scripts/build.sh" "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DKELVITAN_TESTS=OFF \
    -DKELVITAN_BENCH=OFF >/dev/null
  BIN=$ROOT/build/release/bin/kelvitan
fi
command -v import >/dev/null || { echo "import (imagemagick) is not installed" >&2; exit 1; }

source "$ROOT/tests/e2e/lib.sh"
e2e_check_binary "$BIN"
e2e_start_xvfb
e2e_start_pulse
mkdir -p "$OUT"

shot() {
  sleep 0.4 # let the last repaint reach the screen
  import -window "$KV_WIN" "$OUT/$1.png"
  e2e_log "saved screenshots/$1.png"
}
restart() {
  [ -n "${KV_PID:-}" ] && e2e_stop "$KV_PID"
  e2e_start_program "$@"
  sleep 0.5
  e2e_focus "$KV_WIN"
}

restart
shot empty

restart "$SAMPLE"
shot page

# "演奏開始" (8160, 5880 twips, 1575 x 375), then the first notes of the score
# ("S", "S", "F", "S") played right: each is marked as played.
e2e_click_twips "$KV_WIN" 8160 5880 1575 375
e2e_focus "$KV_WIN"
for key in s s f s; do
  xdotool keydown "$key"
  sleep 0.15
  xdotool keyup "$key"
  sleep 0.15
done
shot practice

# The same four notes with two wrong keys among them ("Q" on note 2, "Z" on
# note 4): both notes marked blue, the marker on note 5. Then "演奏中止": page 1
# keeps the marks and the status bar lists the notes.
restart "$SAMPLE"
e2e_click_twips "$KV_WIN" 8160 5880 1575 375
e2e_focus "$KV_WIN"
for key in s q s f z s; do
  xdotool keydown "$key"
  sleep 0.15
  xdotool keyup "$key"
  sleep 0.15
done
shot practice-marks
e2e_click_twips "$KV_WIN" 8160 5880 1575 375
shot practice-review

# A click on the note cell of row 0, column 5 (120 + 600 x 4, 960 twips,
# 612 x 372) selects it and loads it into the editor.
restart "$SAMPLE"
e2e_click_twips "$KV_WIN" 2520 960 612 372
shot editor

# The practice picture is the one kept in the repository: the README's and the
# software centre's.
cp "$OUT/practice.png" "$ROOT/data/screenshots/kelvitan.png"
e2e_log "saved data/screenshots/kelvitan.png"
