#!/usr/bin/env bash
# The first and the last song of the installed song book sound: the model
# performance of each, heard through a virtual MIDI port on a JACK server, plays
# the pitches its file holds, until Esc ends it.
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"
e2e_need python3
SONGS=$(cd "$(dirname "$KELVITAN")/../share/kelvitan/songs" && pwd) || e2e_fail "no song book in the build tree"
NOTES=6

# The first NOTES sounding pitches of a score file as "90 nn" lines.
expected() {
  python3 - "$1" "$NOTES" <<'PY'
import sys
keys = "1234567890QWERTYUIOPASDFGHJKLZXCVBNM"
lines = open(sys.argv[1], "rb").read().decode("cp932").split("\r\n")[2:]
out = []
for line in lines:
    if line == "enddata":
        break
    if line and line[0] != " ":
        out.append("90 %02x" % (60 + keys.index(line[0].upper())))
print("\n".join(out[: int(sys.argv[2])]))
PY
}

mapfile -t BOOK < <(python3 -c '
import json, sys
songs = json.load(open(sys.argv[1], encoding="utf-8"))["songs"]
print(songs[0]["file"]); print(songs[-1]["file"])' "$SONGS/index.json")

e2e_start_xvfb
e2e_start_jack
first=1
for song in "${BOOK[@]}"; do
  e2e_start_program --midi-virtual "$SONGS/$song"
  if [ "$first" -eq 1 ]; then
    e2e_start_mididump
    first=0
  else
    e2e_wait_for 10 bash -c "timeout 5 jack_lsp | grep -i kelvitan" || e2e_fail "no MIDI port"
    timeout 5 jack_connect "$(timeout 5 jack_lsp | grep -i kelvitan | head -n 1)" kvdump:input
  fi
  sleep 0.5
  want=$(expected "$SONGS/$song")
  got=""
  for attempt in 1 2 3; do
    e2e_midi_mark
    before=$(e2e_xruns)
    e2e_focus "$KV_WIN"
    e2e_click_twips "$KV_WIN" 6480 5880 1575 375 # 模範演奏
    # A note on and its end per note, after the program change.
    e2e_wait_midi $((NOTES * 2 + 2)) 30 || true
    xdotool key Escape
    e2e_wait_windows 2 10 && {
      e2e_focus "$(e2e_windows | grep -vx "$KV_WIN" | head -n 1)"
      xdotool key Return
    }
    sleep 0.5
    got=$(e2e_midi_bytes | awk '$1 == "90" && $3 != "00" { print $1 " " $2 }' | head -n "$NOTES")
    [ "$got" = "$want" ] && break
    [ "$(e2e_xruns)" -gt "$before" ] && [ "$attempt" -lt 3 ] || break
    e2e_log "JACK xruns during $song, attempt $attempt; playing again"
  done
  [ "$got" = "$want" ] || e2e_fail "$song: expected pitches
$want
got
$got"
  e2e_log "$song sounds"
  e2e_stop "$KV_PID"
done
e2e_log "PASS"
