#!/usr/bin/env bash
# Through a virtual MIDI port on a JACK server: the exact messages of held and
# released keys, and the program change of each instrument item of the menu.
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"

e2e_start_xvfb
# No times are measured here: a long period leaves the server's cycles time to spare.
E2E_JACK_PERIOD=1024 e2e_start_jack
e2e_start_program --midi-virtual
e2e_start_mididump
e2e_focus "$KV_WIN"

# "E" held past the keyboard's auto-repeat delay still sounds one note: repeats
# send nothing. Its release is a note on with velocity 0.
keys() {
  e2e_focus "$KV_WIN"
  xdotool keydown e
  sleep 1.2
  xdotool keyup e
  # "G" an octave higher; then the space bar, the C above the three octaves.
  xdotool keydown g
  sleep 0.2
  xdotool keyup g
  xdotool keydown space
  sleep 0.2
  xdotool keyup space
  # Keys outside the layout play nothing: keypad digit, arrow, Tab.
  xdotool key KP_1 Left Tab
  sleep 0.2
  e2e_focus "$KV_WIN"
  # Shift plays the same note as the plain key.
  xdotool keydown shift keydown q
  sleep 0.2
  xdotool keyup q keyup shift
}
e2e_midi_section "keys" keys \
  "b0 78 00" "90 48 79" "90 48 00" \
  "b0 78 00" "90 54 79" "90 54 00" \
  "b0 78 00" "90 60 79" "90 60 00" \
  "b0 78 00" "90 46 79" "90 46 00"

# The X server reports a held key as presses only, so a hold stays one note
# even on a busy machine (half of its cores and one more, at the lowest priority).
busy_hold() {
  for _ in $(seq $(($(nproc) / 2 + 1))); do
    nice -n 19 timeout 2 bash -c 'while :; do :; done' &
    e2e_track $!
  done
  xdotool keydown e
  sleep 1.2
  xdotool keyup e
  sleep 0.8 # the load is over
}
e2e_midi_section "held on a busy machine" busy_hold "b0 78 00" "90 48 79" "90 48 00"

# With the "音階" list dropped down (1440, 5040 twips, 1572 x 276) a key plays,
# and the list still takes its own keys: Down and Return choose an item.
list_open() {
  e2e_click_twips "$KV_WIN" 1440 5040 1572 276
  e2e_wait_menus 2
  xdotool key e
  xdotool key Down Return
  e2e_wait_menus 1
  e2e_focus "$KV_WIN"
}
e2e_midi_section "list open" list_open "b0 78 00" "90 48 79" "90 48 00"

# A key held while a menu takes the keyboard ends at once; its release, once the
# menu is closed by a click on the status bar, sends nothing more. Held this long
# the key would repeat, and a repeat that reaches the window after the menu is a
# new press: these keys do not repeat here.
python3 "$(dirname "$0")/autorepeat.py" off q || e2e_fail "cannot turn the repeat of q off"
python3 "$(dirname "$0")/autorepeat.py" off w || e2e_fail "cannot turn the repeat of w off"
menu_with_q_held() {
  xdotool keydown q
  e2e_open_file_menu "$KV_WIN"
  e2e_wait_midi 3 || true
  e2e_geometry "$KV_WIN"
  xdotool mousemove --window "$KV_WIN" 300 $((WIN_H - E2E_STATUS_H / 2)) click 1
  e2e_wait_menus 1
  xdotool keyup q
  e2e_focus "$KV_WIN"
}
e2e_midi_section "menu opened with Q held" menu_with_q_held "b0 78 00" "90 46 79" "90 46 00"

# The same when the keyboard focus moves to another program's window.
e2e_need xev
xev -name kv-other >/dev/null 2>&1 &
e2e_track $!
e2e_wait_for 10 xdotool search --onlyvisible --name '^kv-other$' || e2e_fail "no other window"
OTHER=$(xdotool search --onlyvisible --name '^kv-other$' | head -n 1)
focus_away_with_w_held() {
  e2e_focus "$KV_WIN"
  xdotool keydown w
  sleep 0.2
  e2e_focus "$OTHER"
  [ "$(xdotool getwindowfocus)" = "$OTHER" ] || e2e_fail "the other window did not get the focus"
  e2e_wait_midi 3 || true
  xdotool keyup w
  e2e_focus "$KV_WIN"
}
e2e_midi_section "focus moved away with W held" focus_away_with_w_held "b0 78 00" "90 47 79" "90 47 00"

# Each instrument item sends its program change, also when already checked.
instruments() {
  e2e_choose_instrument "$KV_WIN" 1
  e2e_choose_instrument "$KV_WIN" 1
  e2e_choose_instrument "$KV_WIN" 2
  e2e_choose_instrument "$KV_WIN" 0
}
e2e_midi_section "instruments" instruments "c0 00" "c0 00" "c0 18" "c0 14"

e2e_log "PASS"
