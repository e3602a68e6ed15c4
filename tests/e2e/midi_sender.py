"""A MIDI keyboard on the test's JACK server: a client "kvsend" with one MIDI
output port "out". Each line read from standard input is one message in hex
bytes ("90 48 64"); it goes out in the next period, or as soon as the port's
buffer has room. "ready" is printed once
the port is there. The port goes away when the input ends or on SIGTERM."""
import queue
import sys

import jack

client = jack.Client("kvsend", no_start_server=True)
port = client.midi_outports.register("out")
pending = queue.Queue()


carried = []  # what the last cycle's buffer could not take


@client.set_process_callback
def process(frames):
    port.clear_buffer()
    while True:
        if carried:
            message = carried.pop()
        else:
            try:
                message = pending.get_nowait()
            except queue.Empty:
                break
        try:
            port.write_midi_event(0, message)
        except jack.JackError:
            carried.append(message)  # the port's buffer is full: the next cycle
            break


with client:
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if words:
            pending.put(bytes(int(w, 16) for w in words))
