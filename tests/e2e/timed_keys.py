#!/usr/bin/env python3
"""Plays a timed run with XTEST key presses at known offsets from the notes'
due times, and reads from the JACK dump where they really came.

usage: timed_keys.py DUMP FROM_LINE RATE QUARTER_MS LEAD_MS WINDOW X Y KEY:OFFSET_MS...
  The start button is at X, Y in WINDOW; the count-in begins LEAD_MS after it. KEY:OFFSET_MS is the key for note k
  (k = 1, 2, ...) and how far from its due time to press it; "-" for a key
  skips the note (missed).

The script clicks the start button; the count-in starts LEAD_MS later, four
quarter notes before note 1, and each key is sent that long after the click,
plus its note's place and offset. The real due times come from the count-in: its four
clicks (99 25 ..) after line FROM_LINE of the dump, a quarter note apart, then
a quarter note more to note 1 and one quarter to each next note. The note on the program sent for
each key (90 nn 79) gives the key's real offset, which is printed as a line
"offsets MS..." and a line "expect P G C M E MEAN" with the counts of each
grade as the program should tell them. Exit code 3: an offset fell within
EDGE_MS of a grade's edge, where the dump's resolution cannot tell.
"""
import subprocess
import sys
import time

from mididump import events

EDGE_MS = 4.0


def grade(offset):
    a = abs(offset)
    return "P" if a <= 30 else "G" if a <= 60 else "C" if a <= 120 else "X"


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    path, start, rate, quarter = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
    lead = float(sys.argv[5]) / 1000.0
    window, x, y = sys.argv[6:9]
    plan = []
    for item in sys.argv[9:]:
        key, offset = item.split(":")
        plan.append((key, float(offset)))

    # The dump prints late, and a process takes its time to start: one xdotool
    # clicks the button and sends every key after sleeps of its own, timed from
    # the click.
    keys = sorted(
        (lead + (4 + k) * quarter / 1000.0 + offset / 1000.0, key)
        for k, (key, offset) in enumerate(plan)
        if key != "-"
    )
    # click waits its --delay (100 ms) after the last click too, unless told not to.
    command = ["xdotool", "mousemove", "--window", window, x, y, "click", "--delay", "0", "1"]
    at = 0.0
    for when, key in keys:
        command += ["sleep", f"{when - at:.4f}", "key", "--delay", "0", key]
        at = when
    subprocess.run(command, check=True)
    time.sleep(4 * quarter / 1000.0 + 0.5)

    evs = events(path, rate, start)
    clicks = [t for t, d in evs if d[:2] == [0x99, 0x25] and len(d) >= 3 and d[2] > 0]
    if len(clicks) < 4:
        sys.exit("no count-in in the dump")
    # Where the count-in's clicks say the first one was due: the median, as a
    # JACK cycle may hold one back.
    starts = sorted(t - k * quarter for k, t in enumerate(clicks[:4]))
    click = (starts[1] + starts[2]) / 2
    keys = [t for t, d in evs if len(d) >= 3 and d[0] == 0x90 and d[2] == 0x79]
    played = [k for k, _ in plan if k != "-"]
    if len(keys) != len(played):
        sys.exit(f"{len(keys)} key notes in the dump, {len(played)} sent")
    offsets = []
    ki = 0
    for k, (key, _) in enumerate(plan):
        if key == "-":
            continue
        due = click + (4 + k) * quarter
        offsets.append(keys[ki] - due)
        ki += 1
    print("offsets " + " ".join(f"{o:.1f}" for o in offsets))
    for o in offsets:
        for edge in (30, 60, 120):
            if abs(abs(o) - edge) < EDGE_MS:
                print(f"offset {o:.1f} ms too near the edge {edge}", file=sys.stderr)
                sys.exit(3)
    counts = {g: 0 for g in "PGCX"}
    for o in offsets:
        counts[grade(o)] += 1
    missed = sum(1 for k, _ in plan if k == "-") + counts["X"]
    mean = sum(o for o in offsets if grade(o) != "X") / max(1, len(offsets) - counts["X"])
    print(f"expect {counts['P']} {counts['G']} {counts['C']} {missed} {counts['X']} {mean:.1f}")


if __name__ == "__main__":
    main()
