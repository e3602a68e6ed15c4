#!/usr/bin/env python3
"""Checks the model performance of the accompaniment test's song as jack_midi_dump
recorded it.

usage: accompaniment_timing.py DUMP RATE TOLERANCE_MS [timed]
The melody's eight quarters (250 ms) on channel 1 at velocity 121, each ended by all
sound off; the piano's fifths moved to channel 2 with their program and volume; the
kicks on channel 10. Every accompaniment note on must come within the tolerance of its
time in the melody note it falls in; the melody's quarters within five times that.
With "timed", a timed run that nobody played: four clicks of the count-in a quarter
apart, no melody, and each accompaniment note within the tolerance of its time after
the count-in (its first click and four quarters). Exit code 1: wrong messages; 2: a
time out of tolerance.
"""
import sys

from mididump import events

QUARTER = 250.0


CLICK = 37  # the metronome's note on channel 10


def main():
    path, rate, tol = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    timed = sys.argv[4:] == ["timed"]
    got = events(path, rate)
    ons = [(t, d) for t, d in got if len(d) == 3 and d[0] & 0xF0 == 0x90 and d[2] > 0]
    melody = [(t, d[1]) for t, d in ons if d[0] == 0x90]
    piano = [(t, d[1]) for t, d in ons if d[0] == 0x91]
    drums = [(t, d[1]) for t, d in ons if d[0] == 0x99 and d[1] != CLICK]
    clicks = [t for t, d in ons if d[0] == 0x99 and d[1] == CLICK]
    others = [d for _, d in ons if d[0] not in (0x90, 0x91, 0x99)]
    errors = []
    if timed:
        if melody:
            errors.append(f"melody notes in a run nobody played: {melody}")
        if len(clicks) != 4:
            errors.append(f"{len(clicks)} clicks, not the count-in's four")
        elif (drums and drums[0][0] < clicks[-1]) or (piano and piano[0][0] < clicks[-1]):
            errors.append("the accompaniment began before the count-in ended")
    elif [p for _, p in melody] != [72, 74, 76, 77, 79, 77, 76, 74]:
        errors.append(f"melody notes {[p for _, p in melody]}")
    if any(d[2] != 0x79 for _, d in ons if d[0] == 0x90):
        errors.append("melody velocity is not 121")
    if len(piano) != 8 or sorted({p for _, p in piano}) != [48, 55]:
        errors.append(f"piano notes {piano}")
    if len(drums) != 16 or any(p != 36 for _, p in drums):
        errors.append(f"drum notes {drums}")
    if others:
        errors.append(f"notes on other channels: {others}")
    controls = [d for _, d in got if d[:1] and d[0] in (0xC1, 0xB1)]
    if [0xC1, 0] not in controls or [0xB1, 7, 100] not in controls:
        errors.append(f"piano program and volume missing: {controls}")
    if errors:
        print("\n".join(errors))
        print("received: " + " | ".join(bytes(d).hex(" ") for _, d in got))
        print("FAIL")
        return 1
    # Each accompaniment note is due at its share of the melody note it falls in: the
    # onset of that note as it came, and the quarter's length after it. In the timed run
    # the notes are due on the run's schedule, from the count-in's first click.
    if timed:
        onsets = [clicks[0] + (4 + i) * QUARTER for i in range(8)]
    else:
        onsets = [t for t, _ in melody]
    want = [(t, onsets[(i // 2) * 2], 0.0, "piano") for i, (t, _) in enumerate(piano)]
    want += [(t, onsets[i // 2], (i % 2) * QUARTER / 2, "drums") for i, (t, _) in enumerate(drums)]
    worst = 0.0
    for t, onset, into, what in want:
        err = t - onset - into
        worst = max(worst, abs(err))
        if abs(err) > tol:
            errors.append(f"{what} note due {into:.0f} ms after its melody note came "
                          f"{t - onset:.2f} ms after it")
    # The melody's own schedule, more loosely: a late cycle of the server shifts it.
    for i in range(1, len(clicks)):
        if abs(clicks[i] - clicks[i - 1] - QUARTER) > 5 * tol:
            errors.append(f"click {i + 1} came {clicks[i] - clicks[i - 1]:.2f} ms after "
                          f"the one before")
    for i in range(1, len(onsets) if not timed else 0):
        if abs(onsets[i] - onsets[i - 1] - QUARTER) > 5 * tol:
            errors.append(f"melody note {i + 1} came {onsets[i] - onsets[i - 1]:.2f} ms after "
                          f"the one before")
    print(f"{len(want)} accompaniment notes, largest error {worst:.2f} ms")
    for e in errors:
        print("  " + e)
    print("FAIL" if errors else "OK")
    return 2 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
