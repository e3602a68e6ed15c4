#!/usr/bin/env bash
# Running the program must not pull in what only the tests use: the base list of
# scripts/setup.sh holds no test tool, and --test adds them all.
set -euo pipefail
setup="$1/scripts/setup.sh"
base=$(bash "$setup" --list)
full=$(bash "$setup" --test --list)
status=0
for p in musescore3 clang lintian xvfb jackd2 pulseaudio pipewire abcmidi libbenchmark-dev libgtest-dev; do
  if grep -qx "$p" <<<"$base"; then echo "FAIL: start-up installs the test tool $p"; status=1; fi
  if ! grep -qx "$p" <<<"$full"; then echo "FAIL: --test does not install $p"; status=1; fi
done
for p in qt6-base-dev libfluidsynth-dev fluid-soundfont-gm librtmidi-dev libpulse-dev libquazip1-qt6-dev; do
  grep -qx "$p" <<<"$base" || { echo "FAIL: start-up misses the build need $p"; status=1; }
done
[ "$(sort <<<"$full" | uniq -d)" = "" ] || { echo "FAIL: a package is listed twice"; status=1; }
exit $status
