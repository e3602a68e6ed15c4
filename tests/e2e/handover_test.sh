#!/usr/bin/env bash
# A second copy started with a file hands it to the copy that runs and ends with exit
# code 0; the running window opens it (its model performance plays the new score).
# A second start without a file brings the running window to the front. Clients
# that send rubbish, or half a message and then nothing, change nothing, and the
# window plays keys while they hang on.
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"
e2e_need python3 xmessage xwininfo
CLIPBOARD_TEXT=${E2E_CLIPBOARD_TEXT:?the clipboard reader of the tests}

FIRST_SCORE=$E2E_DIR/first.txt
e2e_write_score "$FIRST_SCORE" "  0900いち" "E04  い" "T04  ち"
SECOND_SCORE=$E2E_DIR/second.txt
e2e_write_score "$SECOND_SCORE" "  0900にばんめ" "Q04  に" "U04  ば"
# The notes of their model performances (E 72, T 74; Q 70, U 76).
FIRST_NOTES=(48 4a)
SECOND_NOTES=(46 4c)
SOCKET=$XDG_RUNTIME_DIR/kelvitan-handover

e2e_start_xvfb
e2e_start_jack
e2e_start_program --midi-virtual "$FIRST_SCORE"
e2e_start_mididump
sleep 0.5 # the score opens once the event loop runs

# "模範演奏" (6480, 5880 twips, 1575 x 375); the box at its end closed with Return.
model_performance() {
  e2e_focus "$KV_WIN"
  e2e_click_twips "$KV_WIN" 6480 5880 1575 375
  e2e_wait_windows 2 10 || e2e_fail "no message box after the model performance"
  e2e_focus "$(e2e_windows | grep -vx "$KV_WIN" | head -n 1)"
  xdotool key Return
  e2e_wait_windows 1 5 || e2e_fail "the message box after the model performance stayed"
}

# expect_model LABEL NOTE...: the model performance plays these notes (hex), each
# a note on ended by all sound off, and all sound off once more at its end. Played
# again only when JACK lost a cycle meanwhile.
expect_model() {
  local label=$1 n events=()
  shift
  for n in "$@"; do
    events+=("90 $n 79" "b0 78 00")
  done
  e2e_midi_section "$label" model_performance "${events[@]}" "b0 78 00"
}

# The title box's text: clicked, all selected and copied (Ctrl+A, Ctrl+C), then read
# from the clipboard. The title box (2880, 0 twips, 6732 x 612) plays the keys too;
# the performances' checks mark their own start.
title() {
  e2e_focus "$KV_WIN"
  e2e_click_twips "$KV_WIN" 2880 0 6732 612
  xdotool key ctrl+a ctrl+c
  sleep 0.2
  QT_QPA_PLATFORM=xcb "$CLIPBOARD_TEXT" 2>/dev/null
  # Back to the window's background, so the next keys do not type into the title.
  e2e_click_twips "$KV_WIN" 5100 5900 300 200
}

# expect_title TEXT WHAT: the title box comes to show TEXT (a few tries, for a busy
# machine's clipboard).
expect_title() {
  local shown=""
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    shown=$(title)
    [ "$shown" = "$1" ] && return 0
    sleep 0.3
  done
  e2e_fail "the title box shows \"$shown\", not $2"
}

# second_copy ARGS...: starts a copy beside the first; it must end with exit code 0
# and show no window. Logs how long it ran.
second_copy() {
  local start rc=0 ms
  start=$(date +%s%N)
  QT_QPA_PLATFORM=xcb timeout 5 "$KELVITAN" "$@" >"$E2E_DIR/second.log" 2>&1 || rc=$?
  ms=$((($(date +%s%N) - start) / 1000000))
  [ "$rc" -eq 0 ] || e2e_fail "kelvitan $*: exit code $rc"
  [ "$(e2e_windows | wc -l)" -eq 1 ] || e2e_fail "kelvitan $*: a second window showed"
  e2e_log "kelvitan $* ended with exit code 0 after $ms ms"
}

expect_model "the first score plays" "${FIRST_NOTES[@]}"

# A relative name, from another folder: the running copy gets the absolute path.
(cd "$E2E_DIR" && second_copy second.txt)
expect_title "にばんめ" "the handed-over score's title"
e2e_log "the running window shows the handed-over score's title"
expect_model "the handed-over score is the one in the window" "${SECOND_NOTES[@]}"

# Started with options, the copy hands over just the same.
second_copy --midi-virtual "$FIRST_SCORE"
expect_model "the file given with options opened" "${FIRST_NOTES[@]}"

# Rubbish on the socket, each on a connection of its own; the last one sends half a
# path and then keeps silent while a key is played.
mkdir "$E2E_DIR/folder"
mkfifo "$E2E_DIR/fifo"
python3 - "$SOCKET" "$SECOND_SCORE" "$E2E_DIR" >"$E2E_DIR/hostile.log" 2>&1 <<'EOF' &
import os, socket, sys, time
path, score, folder = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
def send(data, wait=True):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    try:
        s.sendall(data)
    except OSError:
        pass  # the copy that runs hung up on a long message: what it should do
    if wait:
        s.settimeout(10)
        try:
            while s.recv(4096):
                pass
        except OSError:
            pass
        s.close()
    return s
for data in [b"x" * (1 << 20), b"second.txt\0", folder + b"/folder\0", folder + b"/fifo\0",
             folder + b"/missing.txt\0", b"/" * 5000 + b"\0"]:
    send(data)
print("rubbish sent", flush=True)
silent = send(score[:8], wait=False)
print("half a message sent", flush=True)
time.sleep(30)
EOF
HOSTILE=$!
e2e_track "$HOSTILE"
e2e_wait_for 20 grep -q "half a message sent" "$E2E_DIR/hostile.log" ||
  e2e_fail "the hostile client did not get its messages through"
key_beside_silent_client() {
  e2e_focus "$KV_WIN"
  xdotool keydown e
  e2e_wait_midi 2 5 || true
  xdotool keyup e
}
e2e_midi_section "a key beside a silent client" key_beside_silent_client "b0 78 00" "90 48 79" "90 48 00"
e2e_stop "$HOSTILE"
expect_model "rubbish on the socket left the score" "${FIRST_NOTES[@]}"
expect_title "いち" "the title it had before the rubbish"
e2e_log "rubbish on the socket changed nothing"

# Without a file, a second start brings the window to the front: another window has
# the keyboard first.
xmessage -name other -geometry 300x200+0+0 "another program" &
OTHER=$!
e2e_track "$OTHER"
e2e_wait_for 10 bash -c "xdotool search --onlyvisible --name '^other$' || xdotool search --onlyvisible --classname '^other$'" ||
  e2e_fail "xmessage did not show"
OTHER_WIN=$(xdotool search --onlyvisible --classname '^other$' | head -n 1)
e2e_focus "$OTHER_WIN"
[ "$(xdotool getwindowfocus)" = "$OTHER_WIN" ] || e2e_fail "could not give the other window the keyboard"
second_copy
e2e_wait_for 5 bash -c "[ \"\$(xdotool getwindowfocus)\" = '$KV_WIN' ]" ||
  e2e_fail "the running window did not come to the front"
e2e_log "a second start without a file brought the window to the front"

# With a message box open (the one after a model performance), a second start brings
# the box up over the window and gives it the keyboard: the window never covers the
# question it waits for. There is no window manager to keep the box on top.
# toplevel W: the child of the root window that holds window W, in hex.
toplevel() {
  local w parent root
  w=$(printf '0x%x' "$1")
  root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
  while parent=$(xwininfo -id "$w" -tree | awk '/Parent window id:/ { print $4 }') &&
    [ -n "$parent" ] && [ "$parent" != "$root" ]; do
    w=$parent
  done
  echo "$w"
}
# above A B: window A stands above window B (xwininfo lists the top one first).
above() {
  local order a b
  order=$(xwininfo -root -children | grep -o '^ *0x[0-9a-f]*' | tr -d ' ')
  a=$(grep -nx "$(toplevel "$1")" <<<"$order" | cut -d: -f1)
  b=$(grep -nx "$(toplevel "$2")" <<<"$order" | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]
}
e2e_focus "$KV_WIN"
e2e_click_twips "$KV_WIN" 6480 5880 1575 375
e2e_wait_windows 2 10 || e2e_fail "no message box after the model performance"
BOX=$(e2e_windows | grep -vx "$KV_WIN" | head -n 1)
xdotool windowraise "$(toplevel "$OTHER_WIN")"
e2e_focus "$OTHER_WIN"
above "$OTHER_WIN" "$BOX" || e2e_fail "could not put another window over the box"
rc=0
QT_QPA_PLATFORM=xcb timeout 5 "$KELVITAN" >"$E2E_DIR/second.log" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || e2e_fail "kelvitan with a box open: exit code $rc"
e2e_wait_for 5 bash -c "[ \"\$(xdotool getwindowfocus)\" = '$BOX' ]" ||
  e2e_fail "the box did not get the keyboard"
above "$BOX" "$KV_WIN" || e2e_fail "the window came up over its own message box"
above "$BOX" "$OTHER_WIN" || e2e_fail "the box stayed under the other program's window"
xdotool key Return
e2e_wait_windows 1 5 || e2e_fail "the message box did not close"
e2e_log "a second start with a box open brought the box up over the window"

# A copy that does not answer (stopped) does not hold a second one up.
kill -STOP "$KV_PID"
second_copy "$SECOND_SCORE"
kill -CONT "$KV_PID"

e2e_log "PASS"
