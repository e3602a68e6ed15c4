#!/usr/bin/env bash
# The installed MIME data and desktop entry: a score and MusicXML files written by
# MuseScore are Kelvitan's types, on Debian's own database and beside MuseScore's;
# any other text or XML file keeps its type, and Kelvitan claims no plain text.
#   mime_test.sh BUILD_DIR SOURCE_DIR
source "$(dirname "$0")/../e2e/lib.sh"
BUILD=${1:?build folder}
SOURCE=${2:?source folder}
e2e_need update-mime-database update-desktop-database gio xdg-mime mscore3

PREFIX=$E2E_DIR/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$E2E_DIR/install.log" 2>&1 || e2e_fail "install failed"
SHARE=$PREFIX/share
[ -f "$SHARE/mime/packages/kelvitan.xml" ] || e2e_fail "no MIME data installed under share/mime/packages"
update-mime-database "$SHARE/mime" || e2e_fail "update-mime-database refused the MIME data"
update-desktop-database "$SHARE/applications"

# Debian's database as shared-mime-info alone ships it, without MuseScore's types.
BASE=$E2E_DIR/base/share
mkdir -p "$BASE/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$BASE/mime/packages/"
update-mime-database "$BASE/mime"

# Real files: MuseScore writes the MusicXML ones.
F=$E2E_DIR/files
mkdir -p "$F" "$E2E_DIR/home"
cp "$SOURCE/tests/e2e/data/sample.txt" "$F/score.txt"
printf 'kelvitan\n' >"$F/header-only.txt"
printf 'Kelvitan is a keyboard organ.\r\n' >"$F/plain.txt"
printf '<?xml version="1.0"?>\n<config><kelvitan/></config>\n' >"$F/other.xml"
for out in song.musicxml song.mxl; do
  HOME=$E2E_DIR/home XDG_CONFIG_HOME=$E2E_DIR/home XDG_DATA_HOME=$E2E_DIR/home \
    XDG_CACHE_HOME=$E2E_DIR/home QT_QPA_PLATFORM=offscreen \
    timeout 180 mscore3 -o "$F/$out" "$SOURCE/tests/interchange/corpus-musicxml/song-export.musicxml" \
    >>"$E2E_DIR/mscore.log" 2>&1 || e2e_fail "mscore3 could not write $out: $(tail -n 3 "$E2E_DIR/mscore.log")"
done
cp "$F/song.musicxml" "$F/song.xml"

listed=$(sed -n 's/^MimeType=//p' "$SHARE/applications/kelvitan.desktop")
grep -q '\(^\|;\)text/plain;' <<<"$listed" && e2e_fail "the desktop entry claims text/plain: $listed"

# xdg-mime asks gio, as a file manager of a GNOME desktop does; no user data takes part.
type_of() { # DATA_DIRS FILE
  XDG_CURRENT_DESKTOP=GNOME XDG_DATA_HOME=$E2E_DIR/home XDG_DATA_DIRS=$1 xdg-mime query filetype "$2"
}
is_listed() { grep -q "\(^\|;\)$1;" <<<"$listed"; }

for dirs in "$SHARE:$BASE" "$SHARE:/usr/share"; do
  for f in score.txt header-only.txt plain.txt other.xml song.musicxml song.xml song.mxl; do
    t=$(type_of "$dirs" "$F/$f")
    case $f in
    score.txt | header-only.txt) [ "$t" = text/x-kelvitan-score ] || e2e_fail "$f is $t on $dirs" ;;
    plain.txt) [ "$t" = text/plain ] || e2e_fail "$f is $t on $dirs" ;;
    other.xml) [ "$t" = application/xml ] || e2e_fail "$f is $t on $dirs" ;;
    *) is_listed "$t" || e2e_fail "$f is $t on $dirs, which the desktop entry does not list" ;;
    esac
    e2e_log "$f: $t ($dirs)"
  done
done
# Beside MuseScore but without Kelvitan's data (a copy installed without the database
# rebuilt), MuseScore's types still lead its files to Kelvitan.
for f in song.musicxml song.xml song.mxl; do
  t=$(type_of /usr/share "$F/$f")
  is_listed "$t" || e2e_fail "$f is $t on the system's database, which the desktop entry does not list"
  e2e_log "$f: $t (/usr/share alone)"
done

# The program is offered for scores, and for plain text not at all.
# gio offers only programs found on PATH.
mime_apps() {
  PATH=$PREFIX/bin:$PATH XDG_CONFIG_HOME=$E2E_DIR/home XDG_DATA_HOME=$E2E_DIR/home \
    XDG_DATA_DIRS=$SHARE:$BASE gio mime "$1" 2>&1 || true
}
mime_apps text/x-kelvitan-score | grep -q kelvitan.desktop || e2e_fail "no program for scores: $(mime_apps text/x-kelvitan-score)"
mime_apps text/plain | grep -q kelvitan.desktop && e2e_fail "Kelvitan handles text/plain: $(mime_apps text/plain)"
e2e_log "PASS"
