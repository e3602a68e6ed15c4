#!/usr/bin/env bash
# Installs what is missing, builds and starts Kelvitan. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DKELVITAN_TESTS=OFF -DKELVITAN_BENCH=OFF
exec build/release/bin/kelvitan "$@"
