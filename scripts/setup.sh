#!/usr/bin/env bash
# Installs what Kelvitan needs on Debian 12: scripts/setup.sh what building and
# running the program needs; scripts/setup.sh --test adds what the tests, the
# benchmarks and the Debian package need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite
  libfluidsynth-dev fluid-soundfont-gm librtmidi-dev libjack-jackd2-dev libpulse-dev
  # real-time scheduling of the synth's audio thread through the desktop's RealtimeKit
  libdbus-1-dev
  fonts-ipafont-gothic qt6-translations-l10n
  # X client library of the held-key check; the X server's detectable auto-repeat
  libxcb1-dev libxcb-xkb-dev
  # compressed MusicXML
  libquazip1-qt6-dev
)

# --list prints the packages instead of installing them.
with_tests=0 list_only=0
for arg in "$@"; do
  case $arg in
    --test) with_tests=1 ;;
    --list) list_only=1 ;;
    *) echo "usage: scripts/setup.sh [--test] [--list]" >&2; exit 2 ;;
  esac
done

if [ "$with_tests" -eq 1 ]; then
  packages+=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    # sanitizer and fuzz builds
    clang libclang-rt-14-dev
    # whole-program tests, screenshots, desktop entry and MIME checks
    xvfb xauth xdotool x11-utils imagemagick
    # key presses at known times for the timing benchmark (XTEST)
    libxcb-xtest0-dev
    pulseaudio pulseaudio-utils sox
    pipewire pipewire-pulse wireplumber dbus
    # the peer keyboard program the sound benchmark measures beside this one
    vmpk
    jackd2 desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin
    python3
    # a stand-in for the desktop's RealtimeKit on a bus of the test's own
    python3-dbus python3-gi
    # files written by real programs, and real readers of what Kelvitan writes
    abcmidi python3-mido python3-jack-client musescore3
    # the Debian package and its checks
    dpkg-dev fakeroot lintian appstream man-db
  )
fi

if [ "$list_only" -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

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
