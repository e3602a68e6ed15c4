#!/usr/bin/env python3
"""Writes the song of the accompaniment test: a Standard MIDI File of three tracks at 240
quarter notes a minute (short, so a late cycle of the server seldom falls in it), 480
ticks a quarter.

usage: accompaniment_song.py PATH
  Melody (channel 1): eight quarter notes.
  Piano (channel 1 too, so it must move): program, volume, a fifth on every half note.
  Drums (channel 10): a kick on every eighth.
"""
import struct
import sys


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(name, events):
    """events: (tick, bytes) in any order; written in tick order, offs first."""
    body = b"\x00\xff\x03" + vlq(len(name)) + name.encode()
    now = 0
    for tick, data in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        body += vlq(tick - now) + data
        now = tick
    body += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def notes(channel, pitch_times, length, velocity):
    ev = []
    for pitch, tick in pitch_times:
        ev.append((tick, bytes([0x90 | channel, pitch, velocity])))
        ev.append((tick + length, bytes([0x80 | channel, pitch, 0])))
    return ev


def main():
    tempo = b"MTrk"
    body = b"\x00\xff\x51\x03\x03\xd0\x90\x00\xff\x2f\x00"
    tempo += struct.pack(">I", len(body)) + body
    melody = notes(0, zip([72, 74, 76, 77, 79, 77, 76, 74], range(0, 3840, 480)), 480, 100)
    piano = [(0, bytes([0xC0, 0])), (0, bytes([0xB0, 7, 100]))]
    for t in range(0, 3840, 960):
        piano += notes(0, [(48, t), (55, t)], 960, 80)
    drums = notes(9, [(36, t) for t in range(0, 3840, 240)], 120, 90)
    tracks = [tempo, track("Melody", melody), track("Piano", piano), track("Drums", drums)]
    head = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), 480)
    with open(sys.argv[1], "wb") as f:
        f.write(head + b"".join(tracks))


if __name__ == "__main__":
    main()
