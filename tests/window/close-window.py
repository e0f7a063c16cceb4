#!/usr/bin/env python3
"""Stands in for a window manager's close button on a bare X server (none runs under Xvfb here).

  close-window.py intern      creates the atoms WM_PROTOCOLS and WM_DELETE_WINDOW; the framework
                              looks them up once at start and ignores close requests without them
  close-window.py close ID    asks window ID to close, as a window manager does (WM_DELETE_WINDOW)
  close-window.py intern no-repeat   also turns the keyboard's auto-repeat off
"""
import ctypes
import sys


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]


def main():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XAutoRepeatOff.argtypes = [ctypes.c_void_p]

    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    if sys.argv[1:2] == ["close"]:
        window = int(sys.argv[2], 0)
        event = Event()
        event.message.type = 33  # ClientMessage
        event.message.window = window
        event.message.message_type = protocols
        event.message.format = 32
        event.message.data[0] = delete
        event.message.data[1] = 0  # CurrentTime
        x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    if "no-repeat" in sys.argv[2:]:
        x.XAutoRepeatOff(display)
    x.XFlush(display)
    x.XCloseDisplay(display)


if __name__ == "__main__":
    main()
