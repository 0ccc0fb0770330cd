"""A private Wine world for driving orvik.exe: an X display, a Wine prefix
and a persistent Wine server of its own, a fake xdg-open that records what
the program asked the shell to open, and the test driver (driver.cpp)
serving commands on a pipe.

Everything is started by Lab.__enter__ and ended by Lab.__exit__, also when
the run fails or is interrupted; only processes started here are ended.
Children are also told by the kernel to end when this process dies, so that
not even a killed run leaves a server or display behind.
"""

import binascii
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import xvfb  # noqa: E402

PR_SET_PDEATHSIG = 1


def _die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def hexed(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return binascii.hexlify(data).decode() or "-"


def unhexed(text):
    return b"" if text == "-" else binascii.unhexlify(text)


def windows_path(path):
    """The name under which Wine's drive Z: shows a Unix path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class LabError(Exception):
    pass


class Box:
    """A message box as the driver read it."""

    def __init__(self, answer):
        text, icon, buttons, rect = answer.split()
        self.text = unhexed(text).decode("utf-8")
        self.icon = None if icon == "-" else icon
        self.buttons = []  # (id, label), in the dialog's order
        self.default = None
        for item in [] if buttons == "-" else buttons.split(","):
            ident, default, label = item.split(":")
            self.buttons.append((int(ident), unhexed(label).decode("utf-8")))
            if default == "1":
                self.default = int(ident)
        self.rect = tuple(int(n) for n in rect.split(","))

    @property
    def ids(self):
        return sorted(ident for ident, _ in self.buttons)


class Lab:
    def __init__(self, work, driver, keep=False, framebuffer=False, screen=(1600, 1200)):
        self.work = os.path.abspath(work)
        self.screen = screen
        self.driver_exe = driver
        self.keep = keep
        self.framebuffer = framebuffer
        self.prefix = os.path.join(self.work, "prefix")
        self.opened_log = os.path.join(self.work, "opened.log")
        self.processes = []  # (name, Popen), in the order of starting
        self.env = None
        self.display = None
        self.driver = None

    # -- Set-up and tear-down -------------------------------------------------

    def __enter__(self):
        self._old_handlers = {
            s: signal.signal(s, self._interrupted) for s in (signal.SIGTERM, signal.SIGHUP)
        }
        try:
            self._start()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _interrupted(self, number, frame):
        raise KeyboardInterrupt("signal %d" % number)

    def _start(self):
        if os.path.isdir(self.prefix):
            shutil.rmtree(self.prefix)
        os.makedirs(self.prefix)
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        fake = os.path.join(bin_dir, "xdg-open")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % self.opened_log)
        os.chmod(fake, 0o755)
        self.clear_opened()

        self._start_display()
        env = dict(os.environ)
        for name in ("WINESERVER", "WINELOADER", "WINEDLLPATH"):
            env.pop(name, None)
        env.update(
            DISPLAY=":%d" % self.display,
            WINEPREFIX=self.prefix,
            WINEARCH="win32",
            WINEDEBUG="-all",
            # No Mono or Gecko installer asking questions, no menu entries.
            WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
            LC_ALL="C.UTF-8",
            PATH=bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
        )
        self.env = env
        # The server keeps running between the program's runs, so that each
        # starts in a fraction of a second; Wine's own processes take the
        # PATH from it, and so ShellExecute finds the fake xdg-open.
        self._spawn("wineserver", ["wineserver", "-p", "-f"])
        self._wine(["wineboot", "-i"], timeout=300)
        # Wine's own Tahoma and Marlett (package fonts-wine) give the boxes
        # the look and the measures they have on Windows; this Wine does not
        # look for them where Debian puts them, but does in the prefix's
        # Fonts folder.
        fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        for name in ("tahoma.ttf", "tahomabd.ttf", "marlett.ttf"):
            source = os.path.join("/usr/share/wine/fonts", name)
            if not os.path.isfile(source):
                raise LabError("no %s: install fonts-wine (scripts/setup --tests)" % source)
            shutil.copy(source, fonts)
        # Without a window manager a box that Wine manages delays the exit
        # of its process by seconds after it closes.
        self._wine(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver",
                    "/v", "Managed", "/d", "N", "/f"], timeout=120)
        self.driver = self._spawn(
            "driver", ["wine", self.driver_exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        # The first answer proves that the driver runs.
        self.message(2)

    def _start_display(self):
        def spawn(args, **kwargs):
            return self._spawn("Xvfb", args, **kwargs)
        try:
            _, self.display = xvfb.start_xvfb(
                "%dx%dx24" % self.screen, spawn, fbdir=self.work if self.framebuffer else None,
                log=open(os.path.join(self.work, "xvfb.log"), "w"))
        except RuntimeError as error:
            raise LabError(str(error))

    def _spawn(self, name, args, **kwargs):
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(args, env=self.env, preexec_fn=_die_with_parent, **kwargs)
        self.processes.append((name, process))
        return process

    def _wine(self, args, timeout):
        # Output goes to a file, not a pipe: the services that wineboot
        # starts live on and would hold a pipe open.
        log_name = os.path.join(self.work, "wine-setup.log")
        with open(log_name, "ab") as log:
            try:
                code = subprocess.run(args, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                      stderr=log, timeout=timeout,
                                      preexec_fn=_die_with_parent).returncode
            except subprocess.TimeoutExpired:
                raise LabError("%s took more than %d s" % (" ".join(args), timeout))
        if code != 0:
            with open(log_name, errors="replace") as log:
                raise LabError("%s failed: %s" % (" ".join(args), log.read()[-2000:]))

    def __exit__(self, *exc):
        # Once begun, the tear-down runs to its end.
        held = {s: signal.signal(s, signal.SIG_IGN)
                for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGALRM)}
        try:
            self._stop()
        finally:
            before = getattr(self, "_old_handlers", {})
            for s, handler in held.items():
                signal.signal(s, before.get(s, handler))
        return False

    def _stop(self):
        if self.driver is not None and self.driver.poll() is None:
            try:
                self.driver.stdin.write(b"quit\n")
                self.driver.stdin.flush()
                self.driver.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                pass
        if self.env is not None:
            # Ends the server of this prefix and every Wine process in it,
            # all of which were started here.
            try:
                subprocess.run(["wineserver", "-k"], env=self.env, timeout=30,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except (OSError, subprocess.TimeoutExpired):
                pass
        for name, process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.processes = []
        if not self.keep and os.path.isdir(self.prefix):
            shutil.rmtree(self.prefix, ignore_errors=True)

    # -- The driver -------------------------------------------------------------

    def ask(self, *words, timeout=60):
        """Sends one command to the driver and returns its answer line."""
        line = " ".join(str(w) for w in words) + "\n"
        self.driver.stdin.write(line.encode())
        self.driver.stdin.flush()
        out = self.driver.stdout
        deadline = time.monotonic() + timeout
        ready, _, _ = select.select([out], [], [], timeout)
        answer = out.readline() if ready else b""
        if not answer.endswith(b"\n"):
            if time.monotonic() >= deadline:
                raise LabError("driver did not answer %r" % words[0])
            raise LabError("driver ended")
        return answer.decode().strip()

    def start(self, exe, directory, line, trap=None):
        """Starts exe in directory with the raw command line line (str or
        bytes); returns the driver's slot for it. With trap, the name of a
        kernel32 function, the program stops as it first calls it, until
        resumed."""
        words = [hexed(windows_path(exe)), hexed(windows_path(directory)), hexed(line)]
        answer = self.ask(*(["trap"] + words + [trap] if trap else ["start"] + words))
        if not answer.startswith("ok "):
            raise LabError("cannot start the program: " + answer)
        return answer.split()[1]

    def wait(self, slot, seconds, end=True):
        """The program's exit code, or None when it did not end in time; it
        is then ended unless end is false."""
        answer = self.ask("wait", slot, int(seconds * 1000), timeout=seconds + 30)
        if answer.startswith("ok "):
            return int(answer.split()[1])
        if end:
            self.ask("kill", slot)
            self.ask("wait", slot, 10000)
        return None

    def box(self, seconds):
        answer = self.ask("box", int(seconds * 1000), timeout=seconds + 30)
        return Box(answer[3:]) if answer.startswith("ok ") else None

    def press(self, ident, seconds=10):
        return self.ask("press", ident, int(seconds * 1000), timeout=seconds + 30) == "ok"

    def look(self, seconds=10):
        """How the box's buttons are drawn: the file of the module that
        registered their class, and the file of the common controls that the
        box's program has loaded ("" for none)."""
        answer = self.ask("look", int(seconds * 1000), timeout=seconds + 30)
        if not answer.startswith("ok "):
            raise LabError("cannot look at the box: " + answer)
        return tuple(unhexed(word).decode("utf-8") for word in answer.split()[1:3])

    def hold(self, path):
        """Keeps the file open for writing in another Wine process (the
        driver), sharing it, until release."""
        answer = self.ask("hold", hexed(windows_path(path)))
        if answer != "ok":
            raise LabError("cannot hold %s open: %s" % (path, answer))

    def release(self):
        self.ask("release")

    def clipboard(self):
        answer = self.ask("clip")
        if not answer.startswith("ok "):
            raise LabError("cannot read the clipboard: " + answer)
        word = answer.split()[1]
        return None if word == "-" else unhexed(word)

    def set_clipboard(self, data):
        answer = self.ask("setclip", hexed(data))
        if answer != "ok":
            raise LabError("cannot set the clipboard: " + answer)

    def hold_clipboard(self):
        """Keeps the clipboard open in another Wine program (the driver),
        as a program that reads or writes it does, until free_clipboard."""
        answer = self.ask("holdclip")
        if answer != "ok":
            raise LabError("cannot hold the clipboard: " + answer)

    def free_clipboard(self):
        self.ask("freeclip")

    def attributes(self, path, value=None):
        """A file's attributes as Windows gives them; set to value first
        when given."""
        words = ["attrib", hexed(windows_path(path))] + ([] if value is None else ["%x" % value])
        answer = self.ask(*words)
        if not answer.startswith("ok "):
            raise LabError("cannot get or set the attributes of %s: %s" % (path, answer))
        return int(answer.split()[1], 16)

    def running(self, name):
        """How many processes of the prefix run the program called name."""
        answer = self.ask("running", hexed(name))
        if not answer.startswith("ok "):
            raise LabError("cannot list processes: " + answer)
        return int(answer.split()[1])

    def message(self, code):
        """The system's text for an error code, as FormatMessageA gives it."""
        answer = self.ask("message", code)
        if not answer.startswith("ok "):
            raise LabError("no text for error %d" % code)
        return unhexed(answer.split()[1]).decode("utf-8")

    # -- X side -----------------------------------------------------------------

    def key(self, name, caption="Orvik"):
        """Types a key into the box, through the X server as a user would."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % caption],
                               env=self.env, stdout=subprocess.PIPE, timeout=30)
        windows = found.stdout.split()
        if not windows:
            return False
        window = windows[-1].decode()
        for args in (["windowfocus", "--sync", window], ["key", name]):
            if subprocess.run(["xdotool"] + args, env=self.env, timeout=30).returncode != 0:
                return False
        return True

    def close_box(self, seconds=10):
        """Clicks the box's close box with the pointer, through the X server
        as a user would."""
        answer = self.ask("closebox", int(seconds * 1000), timeout=seconds + 30)
        if not answer.startswith("ok "):
            return False
        x, y = answer.split()[1:3]
        return subprocess.run(["xdotool", "mousemove", x, y, "click", "1"], env=self.env,
                              timeout=30).returncode == 0

    def opened(self):
        """What the program asked the shell to open, one line each."""
        try:
            with open(self.opened_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def clear_opened(self):
        if os.path.exists(self.opened_log):
            os.remove(self.opened_log)
