#!/usr/bin/env python3
"""Loudness and pitch of a raw recording (signed 16-bit little-endian, mono).

usage: audio.py [--pitch] FILE RATE [FROM TO]
  prints "rms=<0..1> peak=<0..1> gaps=<count>", with --pitch also "freq=<Hz or 0>",
  for the samples between the byte offsets FROM and TO (the whole file without them)

The pitch comes from the normalised autocorrelation of a few short windows: in
each, the shortest lag whose correlation comes close to the best one, so that a
period of two cycles does not halve the estimate; the median over the windows
keeps one odd window from deciding. Gaps count the dropouts (see gaps()).
"""
import array
import math
import sys


def load(path, start=0, end=None):
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    start -= start % 2
    data = data[start:end]
    samples.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder == "big":
        samples.byteswap()
    return [s / 32768.0 for s in samples]


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if x else 0.0


def pitch_of_window(w, rate, low, high):
    n = len(w)
    mean = sum(w) / n
    w = [v - mean for v in w]
    lo, hi = int(rate / high), min(int(rate / low), n // 2)
    corr = {}
    for lag in range(lo - 1, hi + 2):
        a, b = w[: n - lag], w[lag:]
        num = sum(p * q for p, q in zip(a, b))
        den = math.sqrt(sum(p * p for p in a) * sum(q * q for q in b))
        corr[lag] = num / den if den > 0 else 0.0
    best = max(corr[lag] for lag in range(lo, hi + 1))
    if best < 0.5:
        return 0.0
    # First local peak that reaches 90 % of the best one.
    for lag in range(lo, hi + 1):
        c = corr[lag]
        if c >= 0.9 * best and c >= corr[lag - 1] and c >= corr[lag + 1]:
            # Parabolic interpolation around the peak for a sub-sample lag.
            y0, y1, y2 = corr[lag - 1], c, corr[lag + 1]
            d = y0 - 2 * y1 + y2
            shift = 0.5 * (y0 - y2) / d if d != 0 else 0.0
            return rate / (lag + shift)
    return 0.0


def pitch(x, rate, low=100.0, high=2000.0, size=2048, windows=6):
    """Median of the estimates of the windows that gave one; 0 when fewer than 3 did."""
    if len(x) < size:
        return 0.0
    hop = max(size, (len(x) - size) // max(1, windows - 1))
    found = []
    for start in range(0, len(x) - size + 1, hop):
        f = pitch_of_window(x[start : start + size], rate, low, high)
        if f > 0:
            found.append(f)
    if len(found) < 3:
        return 0.0
    found.sort()
    return found[len(found) // 2]


def gaps(x, shortest=16):
    """Runs of at least `shortest` samples of exact digital silence: inside a
    sounding note they are dropouts, where the server had no audio to play."""
    count = run = 0
    for v in x:
        if v == 0.0:
            run += 1
        else:
            if run >= shortest:
                count += 1
            run = 0
    return count


def main():
    args = sys.argv[1:]
    with_pitch = bool(args) and args[0] == "--pitch"
    if with_pitch:
        args = args[1:]
    if len(args) not in (2, 4):
        sys.exit(__doc__)
    x = load(args[0], *[int(a) for a in args[2:4]])
    rate = int(args[1])
    peak = max((abs(v) for v in x), default=0.0)
    out = f"rms={rms(x):.6f} peak={peak:.6f} gaps={gaps(x)}"
    if with_pitch:
        out += f" freq={pitch(x, rate):.1f}"
    print(out)


if __name__ == "__main__":
    main()
