#!/usr/bin/env bash
# The timed run played with real keys (XTEST) at known offsets from the notes'
# due times, the program's MIDI heard on a JACK server: the count-in gives the
# due times, the note on of each key where it really came, and the end message
# must grade them so.
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"
e2e_need python3
HERE=$(cd "$(dirname "$0")" && pwd)
export QT_LOGGING_RULES="kelvitan.messages.info=true"

# A whole note of 2400 ms: quarters of 600. Five notes: on time, 45 ms late,
# 90 ms early, missed, 10 ms late.
SCORE=$E2E_DIR/score.txt
e2e_write_score "$SCORE" "  2400じかん" "E04  い" "T04  ろ" "U04  は" "I04  に" "O04  ほ"
PLAN=(e:0 t:45 u:-90 -:0 o:10)

e2e_start_xvfb
e2e_start_jack
e2e_start_program --midi-virtual "$SCORE"
e2e_start_mididump
sleep 0.5 # the score opens once the event loop runs

# Option > "採点機能を使用する。" (5 down from "音色の変更") and "テンポに合わせて弾く" (9 down).
option_item() {
  local n=$1 i shown
  e2e_open_file_menu "$KV_WIN"
  shown=$(e2e_program_windows)
  xdotool key Right
  e2e_wait_menus 2 "$shown"
  for ((i = 0; i < n; i++)); do
    xdotool key Down
  done
  xdotool key Return
  e2e_wait_menus 1
  e2e_focus "$KV_WIN"
}
option_item 5
option_item 9

close_box() {
  e2e_wait_windows 2 10 || e2e_fail "no message box after the $1"
  e2e_focus "$(e2e_windows | grep -vx "$KV_WIN" | head -n 1)"
  xdotool key Return
  e2e_wait_windows 1 5 || e2e_fail "the message box after the $1 did not close"
}

# The intended grades: ぴったり 2, よい 1, おしい 1, 逃した音 1, 余分な音 0; each offset
# at least 15 ms inside its grade, more than xdotool's start takes.
INTENDED="2 1 1 1 0"

# check P G C M X MEAN: the message of this attempt grades so, its pitch grade
# line counts the notes that had a key, and its mean is within 4 ms (a JACK
# cycle and the rounding) of MEAN ("-" when not known).
check() {
  local P=$1 G=$2 C=$3 M=$4 X=$5 MEAN=$6 message
  message=$(tail -n +$((LOG_FROM + 1)) "$E2E_DIR/kelvitan.log" | grep -A3 '演奏した音符の正解率は')
  e2e_log "message: $(paste -sd '|' <<<"$message")"
  grep -q "タイミング: ぴったり $P、よい $G、おしい $C、逃した音 $M、余分な音 $X" <<<"$message" ||
    e2e_fail "timed run: the message does not grade $P $G $C $M $X"
  grep -q "演奏した音符の正解率は$(((5 - M) * 100 / 5))%です。" <<<"$message" ||
    e2e_fail "timed run: wrong grade line"
  [ "$MEAN" = - ] && return 0
  python3 - "$MEAN" "$message" <<'PY' || e2e_fail "timed run: the mean offset is off"
import re, sys
want = float(sys.argv[1])
m = re.search(r"平均 (\d+) ms (遅れ|早め)", sys.argv[2])
if not m:
    sys.exit("no mean in the message")
got = int(m.group(1)) * (1 if m.group(2) == "遅れ" else -1)
print(f"mean: program {got} ms, dump {want:.1f} ms", file=sys.stderr)
sys.exit(0 if abs(got - want) <= 4.0 else 1)
PY
}

# The dump's times come from JACK's frame counter, which an xrun of the dummy
# driver throws off: a run with one is played again; when every run had one,
# the program's grades are held to the intended ones instead.
for ((attempt = 1; attempt <= E2E_TIMING_ATTEMPTS; attempt++)); do
  e2e_timing_pause "$attempt"
  e2e_midi_mark
  LOG_FROM=$(wc -l <"$E2E_DIR/kelvitan.log")
  before=$(e2e_xruns)
  e2e_focus "$KV_WIN"
  # The middle of "演奏開始" (8160, 5880 twips, 1575 x 375), which the script clicks.
  mb=$(e2e_menubar_height "$KV_WIN")
  x=$(((8160 + 1575 / 2) / 15)) y=$(((5880 + 375 / 2) / 15 + mb))
  rc=0
  out=$(python3 "$HERE/timed_keys.py" "$E2E_DUMP" "$E2E_MIDI_FROM" 48000 600 100 "$KV_WIN" \
    "$x" "$y" "${PLAN[@]}") || rc=$?
  close_box "timed run"
  sleep 0.3
  e2e_log "attempt $attempt: $out"
  if [ "$(e2e_xruns)" -gt "$before" ]; then
    if [ "$attempt" -lt "$E2E_TIMING_ATTEMPTS" ]; then
      e2e_log "JACK xruns during attempt $attempt; again"
      continue
    fi
    # shellcheck disable=SC2086
    check $INTENDED -
    e2e_log "PASS (by the intended offsets: JACK xruns in every attempt)"
    exit 0
  fi
  if [ "$rc" -eq 3 ] && [ "$attempt" -lt "$E2E_TIMING_ATTEMPTS" ]; then
    e2e_log "a key too near a grade's edge; again"
    continue
  fi
  [ "$rc" -eq 0 ] || e2e_fail "timed run: $out"
  # shellcheck disable=SC2046
  check $(grep '^expect' <<<"$out" | cut -d' ' -f2-)
  e2e_log "PASS"
  exit 0
done
