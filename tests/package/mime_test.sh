#!/usr/bin/env bash
# The installed MIME data and desktop entry: a score and MusicXML files written by
# MuseScore are Kelvitan's types, on Debian's own database and beside MuseScore's;
# any other text or XML file keeps its type, and Kelvitan claims no plain text.
#   mime_test.sh BUILD_DIR SOURCE_DIR MIME_TYPE_OF
source "$(dirname "$0")/../e2e/lib.sh"
BUILD=${1:?build folder}
SOURCE=${2:?source folder}
QT_TYPE_OF=${3:?the Qt type printer}
e2e_need update-mime-database update-desktop-database gio xdg-mime mscore3

PREFIX=$E2E_DIR/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$E2E_DIR/install.log" 2>&1 || e2e_fail "install failed"
SHARE=$PREFIX/share
[ -f "$SHARE/mime/packages/kelvitan.xml" ] || e2e_fail "no MIME data installed under share/mime/packages"
update-mime-database "$SHARE/mime" || e2e_fail "update-mime-database refused the MIME data"
update-desktop-database "$SHARE/applications"

# database NAME PACKAGE_FILES...: a MIME database of these definitions, in one folder as
# a package installs them into /usr/share/mime; prints its data folder.
database() {
  local share=$E2E_DIR/$1/share
  shift
  mkdir -p "$share/mime/packages"
  cp "$@" "$share/mime/packages/"
  update-mime-database "$share/mime"
  echo "$share"
}
# Debian's database as shared-mime-info alone ships it, without MuseScore's types.
BASE=$(database base /usr/share/mime/packages/freedesktop.org.xml)
# Debian's, MuseScore's and Kelvitan's in one, as installing the package makes it.
OURS=$SHARE/mime/packages/kelvitan.xml
WITH=$(database with /usr/share/mime/packages/freedesktop.org.xml "$OURS")
WITH_MS=""
[ -f /usr/share/mime/packages/musescore3.xml ] &&
  WITH_MS=$(database with-musescore /usr/share/mime/packages/freedesktop.org.xml \
    /usr/share/mime/packages/musescore3.xml "$OURS")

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
# Qt's database, as a Qt file manager sees it.
qt_type_of() { XDG_DATA_HOME=$E2E_DIR/home XDG_DATA_DIRS=$1 "$QT_TYPE_OF" "$2" 2>/dev/null; }
is_listed() { grep -q "\(^\|;\)$1;" <<<"$listed"; }

# The installed prefix in front of the system's folders is read by gio alone: Qt takes
# the first folder that knows a suffix at all, so there any .txt glob of the prefix would
# win. In one database, as the package installs it, both agree.
checks=("gio $SHARE:$BASE" "gio $SHARE:/usr/share" "gio $WITH" "qt $WITH")
[ -n "$WITH_MS" ] && checks+=("gio $WITH_MS" "qt $WITH_MS")
for check in "${checks[@]}"; do
  reader=${check%% *} dirs=${check#* }
  for f in score.txt header-only.txt plain.txt other.xml song.musicxml song.xml song.mxl; do
    if [ "$reader" = qt ]; then t=$(qt_type_of "$dirs" "$F/$f"); else t=$(type_of "$dirs" "$F/$f"); fi
    case $f in
    score.txt | header-only.txt) [ "$t" = text/x-kelvitan-score ] || e2e_fail "$reader: $f is $t on $dirs" ;;
    plain.txt) [ "$t" = text/plain ] || e2e_fail "$reader: $f is $t on $dirs" ;;
    other.xml) [ "$t" = application/xml ] || e2e_fail "$reader: $f is $t on $dirs" ;;
    *) is_listed "$t" || e2e_fail "$reader: $f is $t on $dirs, which the desktop entry does not list" ;;
    esac
    e2e_log "$reader $f: $t ($dirs)"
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
