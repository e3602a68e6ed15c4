#!/usr/bin/env python3
"""Checks a model performance of a repeated passage as jack_midi_dump recorded it.

usage: passage_timing.py DUMP RATE TOLERANCE_MS NOTES V...
  NOTES: the passage's note numbers, comma-separated, each a quarter note;
  V: the whole-note duration of each pass in ms, one per pass.

Every pass must play exactly NOTES (note on, velocity 121, then all sound off),
and one more all sound off closes the performance. Within the tolerance: the
notes of each pass V / 4 ms long on average (rounded half to even), and the
pause before each pass after the first half a whole note at its tempo.
Exit code 1: wrong messages; 2: right messages, a time out of tolerance.
"""
import sys

from mididump import events
from model_timing import ALL_OFF


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    path, rate, tol = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    notes = [int(n) for n in sys.argv[4].split(",")]
    passes = [int(v) for v in sys.argv[5:]]

    got = events(path, rate)
    want = []
    for _ in passes:
        for n in notes:
            want += [[0x90, n, 0x79], ALL_OFF]
    want.append(ALL_OFF)
    if [data for _, data in got] != want:
        print("expected: " + " | ".join(bytes(w).hex(" ") for w in want))
        print("received: " + " | ".join(bytes(d).hex(" ") for _, d in got))
        print("FAIL")
        return 1

    # The tempo of a pass is its notes' mean length, from the first onset to the
    # last all sound off: single notes jitter with the server's cycles more than
    # a pass's tempo does.
    errors = []
    k = 0
    last_off = None
    print(f"{'pass':>4} {'expected':>8} {'mean':>8}  held notes")
    for p, v in enumerate(passes, start=1):
        d = round(v / 4)
        first_on = got[k][0]
        if last_off is not None:
            pause = first_on - last_off
            print(f"pause before pass {p}: {pause:.1f} ms (expected {v // 2})")
            if abs(pause - v // 2) > tol:
                errors.append(f"pause before pass {p}: {pause:.1f} ms, expected {v // 2} ms")
        held = [got[k + 2 * i + 1][0] - got[k + 2 * i][0] for i in range(len(notes))]
        k += 2 * len(notes)
        last_off = got[k - 1][0]
        mean = (last_off - first_on) / len(notes)
        print(f"{p:>4} {d:>8} {mean:>8.1f}  " + " ".join(f"{h:.1f}" for h in held))
        if abs(mean - d) > tol:
            errors.append(f"pass {p}: notes of {mean:.1f} ms, expected {d} ms")
    for e in errors:
        print("  " + e)
    print("FAIL" if errors else "OK")
    return 2 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
