#!/usr/bin/env bash
# The Debian package built from this build tree: its files, its dependencies, lintian,
# the AppStream data, the desktop entry and the manual page; then the program unpacked
# from it starts under Xvfb and its help command finds the help page it was shipped with.
#   package_test.sh BUILD_DIR
source "$(dirname "$0")/../e2e/lib.sh"
BUILD=${1:?build folder}
e2e_need cpack dpkg-deb apt-get lintian appstreamcli desktop-file-validate man

OUT=$E2E_DIR/package
(cd "$BUILD" && cpack -G DEB -B "$OUT" >"$E2E_DIR/cpack.log" 2>&1) || e2e_fail "cpack failed"
DEB=$(ls "$OUT"/kelvitan_*_*.deb)
e2e_log "built $(basename "$DEB")"

# Files.
dpkg-deb -c "$DEB" | awk '{ print $NF }' | sed 's|^\./|/|' >"$E2E_DIR/files.txt"
for f in /usr/bin/kelvitan /usr/share/kelvitan/help/kelvitan.html \
  /usr/share/icons/hicolor/scalable/apps/kelvitan.svg /usr/share/applications/kelvitan.desktop \
  /usr/share/mime/packages/kelvitan.xml \
  /usr/share/man/man1/kelvitan.1.gz /usr/share/kelvitan/screenshots/kelvitan.png \
  /usr/share/doc/kelvitan/copyright /usr/share/doc/kelvitan/changelog.gz; do
  grep -qx "$f" "$E2E_DIR/files.txt" || e2e_fail "the package lacks $f"
done
METAINFO=$(grep -x '/usr/share/metainfo/.*\.metainfo\.xml' "$E2E_DIR/files.txt") ||
  e2e_fail "the package lacks its AppStream metainfo"
e2e_log "files: $(wc -l <"$E2E_DIR/files.txt") entries, all expected ones there"

# Dependencies: the libraries the binary links, and the data found by name.
depends=$(dpkg-deb -f "$DEB" Depends)
for p in fluid-soundfont-gm fonts-ipafont-gothic qt6-translations-l10n libfluidsynth3 librtmidi6 \
  libqt6widgets6; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || e2e_fail "Depends does not name $p: $depends"
done
e2e_log "Depends: $depends"

# apt resolves every dependency from the archive (a dry run: nothing is installed).
apt-get install -s -q "$DEB" >"$E2E_DIR/apt.log" 2>&1 && grep -q '^Inst kelvitan ' "$E2E_DIR/apt.log" ||
  e2e_fail "apt cannot install the package: $(tail -n 5 "$E2E_DIR/apt.log")"
e2e_log "apt install (dry run): $(grep -c '^Inst ' "$E2E_DIR/apt.log") packages"

# lintian: no errors (it warns when run as root; that line is not about the package).
# Its exit status is 1 when it reports errors and 2 when it could not check at all.
lint_rc=0
lintian --display-info "$DEB" >"$E2E_DIR/lintian.log" 2>&1 || lint_rc=$?
[ "$lint_rc" -le 1 ] || e2e_fail "lintian could not check the package (exit $lint_rc): $(tail -n 5 "$E2E_DIR/lintian.log")"
grep -q '^E: ' "$E2E_DIR/lintian.log" && e2e_fail "lintian: $(grep '^E: ' "$E2E_DIR/lintian.log")"
e2e_log "lintian: $(grep -c '^[EWI]: ' "$E2E_DIR/lintian.log" || true) tags, no errors"

ROOT=$E2E_DIR/root
dpkg-deb -x "$DEB" "$ROOT"

# AppStream and the desktop entry, as shipped: nothing to say at all.
appstreamcli validate --pedantic --no-net "$ROOT$METAINFO" >"$E2E_DIR/appstream.log" 2>&1 ||
  e2e_fail "appstreamcli: $(cat "$E2E_DIR/appstream.log")"
grep -q '^[EWIP]: ' "$E2E_DIR/appstream.log" && e2e_fail "appstreamcli: $(cat "$E2E_DIR/appstream.log")"
desktop-file-validate "$ROOT/usr/share/applications/kelvitan.desktop" >"$E2E_DIR/desktop.log" 2>&1 ||
  e2e_fail "desktop-file-validate: $(cat "$E2E_DIR/desktop.log")"
[ ! -s "$E2E_DIR/desktop.log" ] || e2e_fail "desktop-file-validate: $(cat "$E2E_DIR/desktop.log")"
e2e_log "appstreamcli validate --pedantic and desktop-file-validate: clean"

# The manual page renders without a complaint.
MANWIDTH=80 man --warnings -l "$ROOT/usr/share/man/man1/kelvitan.1.gz" >"$E2E_DIR/man.txt" 2>"$E2E_DIR/man.log"
[ ! -s "$E2E_DIR/man.log" ] || e2e_fail "man: $(cat "$E2E_DIR/man.log")"
for section in SYNOPSIS OPTIONS KEYS "SCORE FILE" FILES; do
  grep -q "^$section" "$E2E_DIR/man.txt" || e2e_fail "the manual page has no $section"
done
e2e_log "man kelvitan: $(wc -l <"$E2E_DIR/man.txt") lines"

# The unpacked program under Xvfb; "目次" hands the shipped page to the desktop's
# opener, here a stand-in that writes down what it was given.
mkdir "$E2E_DIR/bin"
cat >"$E2E_DIR/bin/xdg-open" <<OPENER
#!/bin/sh
echo "\$@" >>"$E2E_DIR/opened.txt"
OPENER
chmod +x "$E2E_DIR/bin/xdg-open"
export PATH=$E2E_DIR/bin:$PATH
KELVITAN=$ROOT/usr/bin/kelvitan
e2e_start_xvfb
e2e_start_pulse
e2e_start_program
# Help is the last menu of the bar, left of "File" when the walk wraps round; its
# first item is "目次".
e2e_open_file_menu "$KV_WIN"
shown=$(e2e_program_windows)
xdotool key Left
e2e_wait_menus 2 "$shown"
xdotool key Return
e2e_wait_for 10 test -s "$E2E_DIR/opened.txt" || e2e_fail "the help command opened nothing"
want="file://$ROOT/usr/share/kelvitan/help/kelvitan.html"
[ "$(cat "$E2E_DIR/opened.txt")" = "$want" ] ||
  e2e_fail "the help command opened $(cat "$E2E_DIR/opened.txt"), not $want"
e2e_log "the unpacked program opened its own help page"
e2e_log "PASS"
