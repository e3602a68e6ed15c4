#!/usr/bin/env bash
# Unsaved work survives: a score edited and then killed (kill -9) comes back after a
# restart with "保存されていない譜面を開く", and saved as a file it is byte for byte the
# edited score; a score edited and then replaced by a file handed over from a second
# start comes back the same way.
source "$(dirname "$0")/lib.sh"
e2e_private_shm "$@"
e2e_check_binary "${1:-}"
e2e_need python3

COPIES=$XDG_DATA_HOME/kelvitan/recovery
copies() { find "$COPIES" -name '*.txt' 2>/dev/null | wc -l; }
has_copies() { [ "$(copies)" -eq "$1" ]; }

FIRST=$E2E_DIR/first.txt
e2e_write_score "$FIRST" "  0900いち" "E04  い" "T04  ち"
SECOND=$E2E_DIR/second.txt
e2e_write_score "$SECOND" "  0900にばんめ" "Q04  に" "U04  ば"

e2e_start_xvfb
e2e_start_jack
e2e_start_program --midi-virtual "$FIRST"
sleep 0.5 # the score opens once the event loop runs

# retitle TEXT: the title box (2880, 0 twips, 6732 x 612) gets TEXT in place of its own.
retitle() {
  e2e_focus "$KV_WIN"
  e2e_click_twips "$KV_WIN" 2880 0 6732 612
  xdotool key ctrl+a
  xdotool type --delay 30 "$1"
  # Back to the window's background, so the next keys do not type into the title.
  e2e_click_twips "$KV_WIN" 5100 5900 300 200
}

# File > the last item, "保存されていない譜面を開く" (Up wraps round to it).
recover() {
  e2e_open_file_menu "$KV_WIN"
  xdotool key Up Return
  e2e_wait_menus 1
}

# save_as PATH: File > "譜面ファイルを名前を付けて保存", the second item that can be
# chosen (a recovered score's overwrite save is off); the name typed into the chooser.
save_as() {
  e2e_open_file_menu "$KV_WIN"
  xdotool key Down Down Return
  e2e_wait_for 10 xdotool search --onlyvisible --name '譜面ファイル名保存先' ||
    e2e_fail "no chooser for save as"
  local dialog
  dialog=$(xdotool search --onlyvisible --name '譜面ファイル名保存先' | head -n 1)
  e2e_focus "$dialog"
  xdotool key ctrl+a
  xdotool type --delay 10 "$1"
  xdotool key Return
  e2e_wait_for 10 test -f "$1.txt" || e2e_fail "save as wrote no $1.txt"
  e2e_wait_menus 1
}

# expect_file PATH SCORE_LINE NOTE_LINES...: PATH holds that score, byte for byte.
expect_file() {
  local path=$1
  shift
  e2e_write_score "$E2E_DIR/expected.txt" "$@"
  cmp "$path" "$E2E_DIR/expected.txt" || e2e_fail "$(basename "$path") is not the edited score: $(od -c "$path" | head -n 8)"
}

# 1. Edit, kill -9, start again, recover.
retitle "kaeta"
e2e_wait_for 10 has_copies 1 || e2e_fail "no recovery copy after an edit"
expect_file "$(find "$COPIES" -name '*.txt')" "  0900kaeta" "E04  い" "T04  ち"
kill -9 "$KV_PID"
e2e_wait_for 10 bash -c "! kill -0 $KV_PID" || e2e_fail "the program outlived kill -9"
e2e_wait_for 10 bash -c "[ -z \"\$(xdotool search --onlyvisible --name '^Kelvitan\$' 2>/dev/null)\" ]" ||
  e2e_fail "the killed program's window stayed"
[ "$(copies)" -eq 1 ] || e2e_fail "kill -9 left $(copies) copies, not the one"
e2e_log "killed after an edit: the copy stays"

e2e_start_program --midi-virtual
sleep 0.5
recover
save_as "$E2E_DIR/saved"
expect_file "$E2E_DIR/saved.txt" "  0900kaeta" "E04  い" "T04  ち"
[ "$(copies)" -eq 0 ] || e2e_fail "the copy outlived the save"
e2e_log "recovered after kill -9 and saved byte for byte"

# 2. Edit, and another file handed over at once replaces the score; recover the first.
retitle "mata"
QT_QPA_PLATFORM=xcb timeout 5 "$KELVITAN" "$SECOND" >"$E2E_DIR/second.log" 2>&1 ||
  e2e_fail "the second start did not hand its file over"
e2e_wait_for 10 has_copies 1 || e2e_fail "no copy of the replaced score"
sleep 0.5
recover
save_as "$E2E_DIR/again"
expect_file "$E2E_DIR/again.txt" "  0900mata" "E04  い" "T04  ち"
e2e_log "the score replaced by a handed-over file came back byte for byte"
e2e_log "PASS"
