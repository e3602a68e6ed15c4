#!/usr/bin/env bash
# Through a virtual MIDI port on a JACK server: the exact messages of held and
# released keys, and the program change of each instrument item of the menu.
source "$(dirname "$0")/lib.sh"
e2e_check_binary "${1:-}"

e2e_start_xvfb
e2e_start_jack
e2e_start_program --midi-virtual
e2e_start_mididump
e2e_focus "$KV_WIN"

# "E" held past the keyboard's auto-repeat delay still sounds one note: repeats
# send nothing. Its release is a note on with velocity 0.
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
e2e_wait_midi 12 || true
sleep 0.3
e2e_expect_midi "keys" \
  "b0 78 00" "90 48 79" "90 48 00" \
  "b0 78 00" "90 54 79" "90 54 00" \
  "b0 78 00" "90 60 79" "90 60 00" \
  "b0 78 00" "90 46 79" "90 46 00"

e2e_midi_mark
# Each instrument item sends its program change, also when already checked.
e2e_choose_instrument "$KV_WIN" 1
e2e_choose_instrument "$KV_WIN" 1
e2e_choose_instrument "$KV_WIN" 2
e2e_choose_instrument "$KV_WIN" 0
e2e_wait_midi 4 || true
sleep 0.2
e2e_expect_midi "instruments" "c0 00" "c0 00" "c0 18" "c0 14"

e2e_log "PASS"
