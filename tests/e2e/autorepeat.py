"""Turns the X server's auto-repeat of one key off or on: autorepeat.py off q.
A test that holds a key across a menu or a focus change would otherwise race the
repeats, which start again in the window once the menu is gone."""
import ctypes
import ctypes.util
import sys


class KeyboardControl(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int) for name in (
        "key_click_percent", "bell_percent", "bell_pitch", "bell_duration",
        "led", "led_mode", "key", "auto_repeat_mode")]


KB_KEY, KB_AUTO_REPEAT_MODE = 1 << 6, 1 << 7
MODE = {"off": 0, "on": 1}

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XChangeKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                       ctypes.POINTER(KeyboardControl)]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

mode, key = sys.argv[1], sys.argv[2]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
control = KeyboardControl(key=x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode())),
                          auto_repeat_mode=MODE[mode])
x11.XChangeKeyboardControl(display, KB_KEY | KB_AUTO_REPEAT_MODE, ctypes.byref(control))
x11.XSync(display, 0)
x11.XCloseDisplay(display)
