"""An X display of the tests' own: Xvfb, started the one way that every
Python tool of the project uses (the Wine suite, bench/compare through it,
and both screenshot scripts). The C++ tests have the same in
tests/posix/virtual_display.cpp."""

import os
import select
import subprocess
import time


def start_xvfb(screen, spawn=subprocess.Popen, fbdir=None, log=subprocess.DEVNULL, timeout=30):
    """Starts Xvfb with one screen of the given size ("1280x1024x24"), its
    framebuffer in the file fbdir/Xvfb_screen0 when fbdir is given, and its
    messages into log. spawn starts it (subprocess.Popen, or a caller's own
    that keeps track of what it started). Returns the server's process and
    the display's number; raises RuntimeError when it reports none."""
    read_end, write_end = os.pipe()
    # -noreset: by default the server starts afresh when its last client
    # leaves, and a program started just then finds no display.
    args = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
            "-noreset"]
    if fbdir:
        args += ["-fbdir", fbdir]
    try:
        server = spawn(args, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=log)
    finally:
        os.close(write_end)
    number = b""
    deadline = time.monotonic() + timeout
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(0, left))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise RuntimeError("Xvfb did not report a display")
            number += chunk
    finally:
        os.close(read_end)
    return server, int(number)
