#!/usr/bin/env bash
# Builds the fuzzers (score file, its accompaniment section, MIDI file, MusicXML reader,
# compressed MusicXML, SoundFont cut) with clang and runs each for
# the given time on a copy of its seed corpus.
# Usage: scripts/fuzz.sh [seconds]   (default 60 each). Exits non-zero on a crash, leak or
# timeout; the input that caused it is kept in <build>/fuzz-artifacts/.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELVITAN_FUZZ_BUILD_DIR:-$root/build-fuzz}"

mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKELVITAN_FUZZ=ON -DKELVITAN_BENCH=OFF >"$build/fuzz-configure.log" 2>&1 \
  || { cat "$build/fuzz-configure.log"; exit 1; }
cmake --build "$build" --target fuzz_scorefile fuzz_accompaniment fuzz_smfreader fuzz_musicxml fuzz_mxl \
  fuzz_soundfontcut

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$root/tests/score/corpus" "$work/corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# A short allocation context, a small quarantine (use after free is still caught within a
# run, which frees far less) and no filling of new blocks keep the many allocations of a
# 1000-note file cheap: together about twice the runs a second. Rerun a kept input with
# the default options for full allocation stacks.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=4:quarantine_size_mb=4:max_malloc_fill_size=0}"
# A run costs by its lines, not its bytes. 2 KiB reach all that 16 KiB did (1001 lines as in
# over-limit-short.txt, every field and line end; the same coverage), at three times the
# runs a second.
status=0
"$build/tests/score/fuzz_scorefile" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$work/corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz_scorefile failed (exit $status); inputs kept in $artifacts" >&2
fi
cp -r "$root/tests/score/corpus-accompaniment" "$work/accompaniment"
"$build/tests/score/fuzz_accompaniment" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/accompaniment-" \
  "$work/accompaniment" || {
  code=$?
  echo "fuzz_accompaniment failed (exit $code); inputs kept in $artifacts" >&2
  status=$code
}
cp -r "$root/tests/interchange/corpus" "$work/midi"
midi=0
"$build/tests/interchange/fuzz_smfreader" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts/" "$work/midi" || midi=$?
if [ "$midi" -ne 0 ]; then
  echo "fuzz_smfreader failed (exit $midi); inputs kept in $artifacts" >&2
  status=$midi
fi
# MusicXML: larger inputs (a one-page score is a few kilobytes), a dictionary of its names.
cp -r "$root/tests/interchange/corpus-musicxml" "$work/musicxml-corpus"
"$build/tests/interchange/fuzz_musicxml" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=32768 -dict="$root/tests/interchange/musicxml.dict" -print_final_stats=1 \
  -artifact_prefix="$artifacts/musicxml-" "$work/musicxml-corpus" || {
  code=$?
  echo "fuzz_musicxml failed (exit $code); inputs kept in $artifacts" >&2
  status=$code
}
# Compressed MusicXML: small zips as seeds, the same dictionary for the score inside.
cp -r "$root/tests/interchange/corpus-mxl" "$work/mxl-corpus"
"$build/tests/interchange/fuzz_mxl" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -dict="$root/tests/interchange/musicxml.dict" -print_final_stats=1 \
  -artifact_prefix="$artifacts/mxl-" "$work/mxl-corpus" || {
  code=$?
  echo "fuzz_mxl failed (exit $code); inputs kept in $artifacts" >&2
  status=$code
}
# SoundFonts: small files written record by record as seeds.
cp -r "$root/tests/midiapi/corpus-soundfont" "$work/soundfont-corpus"
"$build/tests/midiapi/fuzz_soundfontcut" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/soundfont-" \
  "$work/soundfont-corpus" || {
  code=$?
  echo "fuzz_soundfontcut failed (exit $code); inputs kept in $artifacts" >&2
  status=$code
}
exit "$status"
