#!/usr/bin/env bash
# Builds the Debian package kelvitan_<version>_<arch>.deb into the current folder's
# build/package/ (or DIR): scripts/package.sh [DIR]
# Install it with: sudo apt install ./build/package/kelvitan_*.deb
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${1:-$ROOT/build/package}
"$ROOT/scripts/setup.sh" --test
"$ROOT/scripts/build.sh" "$ROOT/build/release" -DCMAKE_BUILD_TYPE=Release -DKELVITAN_TESTS=OFF \
  -DKELVITAN_BENCH=OFF
mkdir -p "$OUT"
(cd "$ROOT/build/release" && cpack -G DEB -B "$OUT" >"$OUT/cpack.log") || {
  cat "$OUT/cpack.log"
  exit 1
}
rm -rf "$OUT/_CPack_Packages"
ls "$OUT"/kelvitan_*.deb
