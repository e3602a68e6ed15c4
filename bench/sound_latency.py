#!/usr/bin/env python3
"""Key press to sound, and dropouts of a held note, for a program on an X display.

usage:
  sound_latency.py pulse SOURCE KEY PRESSES HOLD_S [PIDS]  (records SOURCE, a sink's monitor)
  sound_latency.py jack PORT KEY PRESSES HOLD_S [PIDS]     (records the JACK output PORT)

PIDS, a comma-separated list, adds the processor use of the first (the program)
and of the rest together (the sound server) as percent of one core: over 8 s
with the window open and nothing played ("idle"), and over the hold ("held").

The key goes in through the XTEST extension (the program's window must have the
focus); the time of each press is taken right after the X server has it. The
sound is read where it leaves the sound server: from PulseAudio, the monitor of
the program's own null sink, each block stamped when it arrives (blocks of 1 ms);
from JACK, the frame of the first loud sample, turned into the server's clock,
which is the system's monotonic clock. Prints one line:
  median=<ms> p90=<ms> min=<ms> max=<ms> presses=<n> dropouts_per_s=<x> held_s=<s>
  [idle_cpu=<%> held_cpu=<%> server_idle_cpu=<%> server_held_cpu=<%>]
"""
import os
import array
import ctypes
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

# The whole-program tests' audio helpers count dropouts the same way.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from audio import gaps as dropouts  # noqa: E402

RATE = 48000
LOUD = 0.01  # a note's attack passes this within a millisecond; silence is 0


class Keyboard:
    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.dpy = self.x11.XOpenDisplay(None)
        if not self.dpy:
            sys.exit("no X display")

    def code(self, name):
        return self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))

    def send(self, code, down):
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1 if down else 0, 0)
        self.x11.XSync(self.dpy, 0)
        return time.monotonic()


class Quiet:
    def wait_quiet(self, stretch, timeout):
        """Waits until the last `stretch` seconds stayed below the threshold."""
        end = time.monotonic() + timeout
        n = int(stretch * RATE)
        while time.monotonic() < end:
            with self.lock:
                tail = self.samples[-n:] if len(self.samples) >= n else None
            if tail is not None and max(abs(v) for v in tail) < self.loud:
                return
            time.sleep(0.02)


class PulseRecorder(Quiet):
    """The monitor's samples, and for each block the time it arrived."""

    def __init__(self, source, latency_ms):
        self.proc = subprocess.Popen(
            ["parec", f"--device={source}", "--format=s16le", "--channels=1", f"--rate={RATE}",
             f"--latency-msec={latency_ms}", f"--process-time-msec={latency_ms}"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.samples = array.array("h")
        self.blocks = []  # (end sample index, arrival time)
        self.lock = threading.Lock()
        self.loud = int(LOUD * 32768)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        pending = b""
        while True:
            data = self.proc.stdout.read1(4096)
            now = time.monotonic()
            if not data:
                return
            pending += data
            whole = len(pending) // 2 * 2
            chunk = array.array("h")
            chunk.frombytes(pending[:whole])
            pending = pending[whole:]
            with self.lock:
                self.samples.extend(chunk)
                self.blocks.append((len(self.samples), now))

    def count(self):
        with self.lock:
            return len(self.samples)

    def onset_after(self, start_index, timeout):
        """Time of the first loud sample from start_index on, or None."""
        end = time.monotonic() + timeout
        threshold = int(LOUD * 32768)
        i = start_index
        while time.monotonic() < end:
            with self.lock:
                n = len(self.samples)
                while i < n and abs(self.samples[i]) < threshold:
                    i += 1
                if i < n:
                    for block_end, arrived in self.blocks:
                        if block_end > i:
                            return arrived - (block_end - 1 - i) / RATE
            time.sleep(0.0005)
        return None

    def between(self, a, b):
        with self.lock:
            return self.samples[a:b]

    def close(self):
        self.proc.terminate()


class JackRecorder(Quiet):
    """The program's JACK output, in the process callback: its samples, and the
    monotonic time of the first sample of each period."""

    def __init__(self, port):
        import jack  # python3-jack-client

        self.client = jack.Client("kvbench", no_start_server=True)
        self.inport = self.client.inports.register("in")
        self.samples = array.array("f")
        self.blocks = []  # (end sample index, time of that period's first frame)
        self.lock = threading.Lock()
        self.loud = LOUD

        @self.client.set_process_callback
        def process(frames):
            data = array.array("f", bytes(self.inport.get_buffer()))
            t = time.monotonic() - self.client.frames_since_cycle_start / RATE
            with self.lock:
                self.samples.extend(data)
                self.blocks.append((len(self.samples), t, frames))

        self.client.activate()
        self.client.connect(port, self.inport)

    def count(self):
        with self.lock:
            return len(self.samples)

    def onset_after(self, start_index, timeout):
        end = time.monotonic() + timeout
        i = start_index
        while time.monotonic() < end:
            with self.lock:
                n = len(self.samples)
                while i < n and abs(self.samples[i]) < LOUD:
                    i += 1
                if i < n:
                    for block_end, first, frames in self.blocks:
                        if block_end > i:
                            return first + (i - (block_end - frames)) / RATE
            time.sleep(0.0005)
        return None

    def between(self, a, b):
        with self.lock:
            return array.array("h", (int(max(-1.0, min(1.0, v)) * 32767) for v in self.samples[a:b]))

    def close(self):
        self.client.deactivate()
        self.client.close()


TICKS = os.sysconf("SC_CLK_TCK")
# Idle use wanders with the machine's own load: measured over this long.
IDLE_SECONDS = 8.0
# From one release to the next press; PRESS_GAP_S=3 gives the synth time to
# fall silent between presses, so that every press is a first note.
GAP_SECONDS = float(os.environ.get("PRESS_GAP_S", "0.35"))


def cpu_seconds(pids):
    """Processor time of the processes, from the scheduler's own nanosecond
    count of every thread (/proc/PID/task/TID/schedstat); the 10 ms ticks of
    /proc/PID/stat where that is missing. Over a few seconds of an idle
    program the ticks are too coarse: one tick is 0.25 % of 4 s."""
    total = 0.0
    for pid in pids:
        try:
            ns = 0
            for tid in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    ns += int(f.read().split()[0])
            total += ns / 1e9
            continue
        except (OSError, IndexError, ValueError):
            pass
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            # utime and stime, fields 14 and 15 of the whole line
            total += (int(fields[11]) + int(fields[12])) / TICKS
        except (OSError, IndexError, ValueError):
            pass
    return total


class CpuMeter:
    def __init__(self, pids):
        self.program, self.server = pids[:1], pids[1:]

    def start(self):
        self.t0 = time.monotonic()
        self.p0, self.s0 = cpu_seconds(self.program), cpu_seconds(self.server)

    def stop(self):
        dt = time.monotonic() - self.t0
        return (100 * (cpu_seconds(self.program) - self.p0) / dt,
                100 * (cpu_seconds(self.server) - self.s0) / dt)


def main():
    kind, where, key, presses, hold = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), \
        float(sys.argv[5])
    pids = [p for p in (sys.argv[6].split(",") if len(sys.argv) > 6 else []) if p]
    cpu = {}
    if pids:
        meter = CpuMeter(pids)
        meter.start()
        time.sleep(IDLE_SECONDS)
        cpu["idle_cpu"], cpu["server_idle_cpu"] = meter.stop()
    # A monitor read in blocks of 1 ms makes the null sink run in blocks that
    # small as well, which no desktop sink does; the hold is recorded in blocks
    # of 25 ms, so that the sink runs at the stream's own pace.
    rec = PulseRecorder(where, 1) if kind == "pulse" else JackRecorder(where)
    kb = Keyboard()
    code = kb.code(key)
    time.sleep(0.5)
    lat = []
    for _ in range(presses):
        rec.wait_quiet(0.1, 3.0)
        start = rec.count()
        t0 = kb.send(code, True)
        onset = rec.onset_after(start, 1.0)
        time.sleep(0.12)
        kb.send(code, False)
        if onset is not None:
            lat.append((onset - t0) * 1000)
        time.sleep(GAP_SECONDS)  # the release's tail dies away
    # One long hold: dropouts from 150 ms after the attack to the release.
    if kind == "pulse":
        rec.close()
        rec = PulseRecorder(where, 25)
        time.sleep(0.5)
    start = rec.count()
    kb.send(code, True)
    if pids:
        time.sleep(0.15)
        meter.start()
        time.sleep(hold)
        cpu["held_cpu"], cpu["server_held_cpu"] = meter.stop()
    else:
        time.sleep(hold + 0.15)
    end = rec.count()
    kb.send(code, False)
    time.sleep(0.3)
    gaps = dropouts(rec.between(start + int(0.15 * RATE), end))
    rec.close()
    if not lat:
        print("median=- p90=- min=- max=- presses=0 dropouts_per_s=- held_s=0")
        return 1
    lat.sort()
    p90 = lat[min(len(lat) - 1, int(round(0.9 * (len(lat) - 1))))]
    extra = "".join(f" {k}={v:.2f}" for k, v in cpu.items())
    print(f"median={statistics.median(lat):.1f} p90={p90:.1f} min={lat[0]:.1f} "
          f"max={lat[-1]:.1f} presses={len(lat)} dropouts_per_s={gaps / hold:.2f} held_s={hold:g}"
          f"{extra}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
