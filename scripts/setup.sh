#!/usr/bin/env bash
# Installs what building, running and testing Kelvitan needs on Debian 12.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  libfluidsynth-dev fluid-soundfont-gm librtmidi-dev libjack-jackd2-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-ipafont-gothic qt6-translations-l10n
  # sanitizer and fuzz builds
  clang libclang-rt-14-dev
  # whole-program tests, screenshots, desktop entry check
  xvfb xauth xdotool x11-utils imagemagick
  pulseaudio pulseaudio-utils sox
  jackd2 desktop-file-utils
  # helpers of the whole-program tests; X client library of bench/bench_startup
  python3 libxcb1-dev
  # held keys without guessing: the X server's detectable auto-repeat
  libxcb-xkb-dev
  # compressed MusicXML
  libquazip1-qt6-dev
  # files written by real programs, and real readers of what Kelvitan writes
  abcmidi python3-mido python3-jack-client musescore3
  # the Debian package and its checks
  dpkg-dev fakeroot lintian appstream man-db
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # jackd2 asks about real-time priority; answer it ahead.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections 2>/dev/null || true
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
