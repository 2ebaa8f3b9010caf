"""A program's standard output on a terminal, as the tests of both tools
look at it: a pseudo-terminal in raw mode, which passes the bytes as they
come."""

import os
import tty


def drawn_on_terminal(start):
    """What a run drew on a terminal, and the run: `start(terminal)` runs
    the program with the terminal's descriptor as its standard output."""
    master, terminal = os.openpty()
    tty.setraw(terminal)
    try:
        run = start(terminal)
    finally:
        os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # no writer is left
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return shown, run
