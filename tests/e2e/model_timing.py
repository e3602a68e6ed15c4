#!/usr/bin/env python3
"""Checks a model performance as jack_midi_dump recorded it.

usage: model_timing.py DUMP RATE V TOLERANCE_MS ITEM...
  ITEM is NOTE:LEN:DOT for a note (72:04:0, a quarter; 79:08:1, a dotted eighth)
  or -:LEN:DOT for a rest.

Each note must come as note on (velocity 121) then all sound off after its
duration, rests send nothing, and one more all sound off closes the performance.
The duration of a length n is V / n ms (x 1.5 dotted), rounded half to even.
Checked within the tolerance: each note's time from note on to all sound off,
and the time from each note on to the next one, which spans the rests between.
Exit code 1: wrong messages; 2: right messages, a time out of tolerance.
"""
import sys

from mididump import events

ALL_OFF = [0xB0, 0x78, 0x00]


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    path, rate, v, tol = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    items = []
    for item in sys.argv[5:]:
        note, length, dot = item.split(":")
        d = v / int(length) * (1.5 if dot == "1" else 1.0)
        items.append((None if note == "-" else int(note), round(d)))

    got = events(path, rate)
    want = []
    for note, _ in items:
        if note is not None:
            want += [[0x90, note, 0x79], ALL_OFF]
    want.append(ALL_OFF)
    errors = []
    if [data for _, data in got] != want:
        errors.append("messages differ")
        print("expected: " + " | ".join(bytes(w).hex(" ") for w in want))
        print("received: " + " | ".join(bytes(d).hex(" ") for _, d in got))
        print("FAIL")
        return 1

    notes = [(n, d) for n, d in items if n is not None]
    onsets = [got[2 * i][0] for i in range(len(notes))]
    offs = [got[2 * i + 1][0] for i in range(len(notes))]
    # Time from each note's onset to the next onset: its own duration and those of
    # the rests that follow it.
    spans = []
    for note, d in items:
        if note is None:
            if spans:
                spans[-1] += d
            continue
        spans.append(d)
    print(f"{'note':>4} {'expected':>8} {'held':>8} {'to next':>8}")
    for i, (note, d) in enumerate(notes):
        held = offs[i] - onsets[i]
        line = f"{note:>4} {d:>8} {held:>8.1f}"
        if abs(held - d) > tol:
            errors.append(f"note {i + 1} ({note}) held {held:.1f} ms, expected {d} ms")
        if i + 1 < len(notes):
            gap = onsets[i + 1] - onsets[i]
            line += f" {gap:>8.1f} (expected {spans[i]})"
            if abs(gap - spans[i]) > tol:
                errors.append(f"note {i + 1} ({note}) to the next: {gap:.1f} ms, expected {spans[i]} ms")
        print(line)
    for e in errors:
        print("  " + e)
    print("FAIL" if errors else "OK")
    return 2 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
