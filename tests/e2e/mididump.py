"""Reading the lines jack_midi_dump writes: "FRAME: b1 b2 b3 ..." per event."""


def events(path, rate, start=0):
    """The events of a dump from its line `start` on, as (milliseconds, [bytes])."""
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    for line in lines[start:]:
        head, sep, rest = line.partition(":")
        if not sep or not head.strip().isdigit():
            continue
        data = []
        for word in rest.split():
            if len(word) == 2 and all(c in "0123456789abcdef" for c in word):
                data.append(int(word, 16))
            else:
                break
        out.append((int(head) * 1000.0 / rate, data))
    return out
