#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build (warnings
# as errors, whole-program tests included), the sanitizer build, and a bounded
# fuzz run of the score file reader.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test

jobs=$(nproc)
scripts/build.sh build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVITAN_WERROR=ON
ctest --test-dir build/ci --output-on-failure -j "$jobs" --timeout 600

scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DKELVITAN_SANITIZE=ON -DKELVITAN_WERROR=ON \
  -DKELVITAN_BENCH=OFF
# Qt and fontconfig keep caches to the end of the process; leaks are the fuzzer's job.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE e2e --timeout 900

scripts/fuzz.sh "${KELVITAN_FUZZ_SECONDS:-60}"
