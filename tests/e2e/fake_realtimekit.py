#!/usr/bin/python3
"""A stand-in for the desktop's RealtimeKit on a bus of the test's own.

It grants real-time scheduling as RealtimeKit does: to a thread of the calling
process, at a priority up to its maximum, and only once the process has limited
its real-time CPU time (RLIMIT_RTTIME); then it writes a line "PID TID PRIORITY"
to the grants file. Usage: fake_realtimekit.py BUS_ADDRESS GRANTS_FILE
"""
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.RealtimeKit1"
MAX_PRIORITY = 20
RTTIME_MAX_US = 200000


def refuse(why):
    raise dbus.exceptions.DBusException(why, name="org.freedesktop.DBus.Error.AccessDenied")


def rttime_limit(pid):
    """The hard RLIMIT_RTTIME of a process, in microseconds (None: unlimited)."""
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max realtime timeout"):
                hard = line.split()[4]
                return None if hard == "unlimited" else int(hard)
    return None


class Kit(dbus.service.Object):
    def __init__(self, bus, grants):
        super().__init__(bus, "/org/freedesktop/RealtimeKit1")
        self.bus = bus
        self.grants = grants

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        values = {"MaxRealtimePriority": dbus.Int32(MAX_PRIORITY),
                  "MinNiceLevel": dbus.Int32(-15),
                  "RTTimeUSecMax": dbus.Int64(RTTIME_MAX_US)}
        if interface != NAME or prop not in values:
            refuse(f"no property {interface}.{prop}")
        return values[prop]

    @dbus.service.method(NAME, in_signature="tu", out_signature="", sender_keyword="sender")
    def MakeThreadRealtime(self, thread, priority, sender=None):
        pid = int(self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                         "s", (sender,)))
        if not os.path.exists(f"/proc/{pid}/task/{thread}"):
            refuse(f"thread {thread} is not of process {pid}")
        if priority < 1 or priority > MAX_PRIORITY:
            refuse(f"priority {priority} is out of range")
        limit = rttime_limit(pid)
        if limit is None or limit > RTTIME_MAX_US:
            refuse(f"RLIMIT_RTTIME of process {pid} is {limit}")
        os.sched_setscheduler(int(thread), os.SCHED_FIFO, os.sched_param(int(priority)))
        with open(self.grants, "a") as f:
            f.write(f"{pid} {thread} {priority}\n")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    Kit(bus, sys.argv[2])
    bus.request_name(NAME)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
