"""End-to-end harness: the real bbsbook binary, a pty as the sysop's terminal,
and a pty pair or a socket as the caller, each side turned into a screen by
pyte (a real terminal emulator), so tests compare screens, never raw bytes.

Quick tour::

    import harness
    from harness import Door, PtyCaller, key

    class StartupTest(harness.TestCase):
        def test_local_logon_asks_for_a_name(self):
            work = harness.workdir({"door.cfg": harness.door_cfg("GAP", ".")})
            with Door(["door.cfg", "/L"], cwd=work) as door:
                door.wait_for("Please enter your name:")
                door.send("Rita Okafor\\r")
                door.wait_for("Rita")            # anywhere on the sysop's screen
                self.assertEqual(door.wait_exit(), 0)

    if __name__ == "__main__":
        harness.main()

Pieces:

- ``workdir(files)``: a fresh temporary directory holding the given files
  (name -> str or bytes; str is written as CP437; a file starting with
  "#!" is made executable). Removed at exit.
  ``door_cfg(type, dropdir, bbs, sysop, rate)`` builds the five-line
  configuration text with CR LF line ends; ``example(name)`` reads a file of
  the source tree's examples/ folder (bytes).
- ``Door(args, cwd, env=None, cols=80, rows=25, caller=None, stderr="pty",
  controlling_tty=True)``:
  starts $BBSBOOK_BIN (default: <source>/build/bbsbook) in a new pty of that
  size with TERM=xterm-256color and a UTF-8 locale, in its own session with
  the pty as controlling terminal (``controlling_tty=False``: without one,
  as under a BBS that hands the door a terminal it does not lead). A background thread feeds everything the
  program writes to the terminal into ``door.screen`` (pyte.Screen).
  ``stderr="pipe"`` keeps standard error apart (read it with
  ``door.stderr_text()``), for the stdio caller. ``caller=`` takes a caller
  object (below) and sets BBSBOOK_COM<n> for it.
  ``program=`` runs another program on such a terminal instead (a shell
  running a documented command, a terminal program as the caller), with
  ``encoding=`` for what it prints ("cp437" for a caller's terminal) and
  ``name=`` for the side's name in failure dumps.
  Methods: ``send(str|bytes)`` (str is encoded UTF-8, as a terminal would),
  ``key(name)`` (F1..F12, Home, End, PgUp, PgDn, Up, Down, Left, Right, Ins,
  Del, Esc, Enter, Backspace, Alt+A..Alt+Z as xterm sends them),
  ``wait_for(text, timeout)`` (text anywhere on the screen, or ``row=n``
  for one row, 1-based), ``wait_until(predicate, timeout)``, ``row(n)``,
  ``rows()``, ``char_at(col, row)`` (pyte Char), ``colours_at(col, row)``
  (PC foreground 0-15 and background 0-7), ``cursor()`` (col, row, 1-based),
  ``bells`` (BEL count), ``raw`` (all bytes, for diagnostics only),
  ``signal(sig)``, ``resize(cols, rows)``, ``wait_exit(timeout)`` (exit code; a signal death is
  -signo), ``tty_settings()`` (termios of the pty, to compare before/after),
  ``hang_up()`` (closes the terminal's end of the pty: the program's terminal
  hangs up, and the screen stays as it was last seen), ``cpu_seconds()``
  (user + system CPU the program has used so far), ``io_calls()`` (the read
  and write calls it has made so far, all threads together).
- Callers, each with its own 80x25 pyte screen (``screen``, ``wait_for``,
  ``row``, ``rows``, ``send``, ``raw``), the door's bytes decoded as CP437:
  ``PtyCaller()``: a socat pty pair; the door gets one end
  (BBSBOOK_COM1=<path>), the test the other. ``hangup()`` ends socat, which
  drops the door's carrier.
  ``SocketCaller()``: a connected socket pair; the door inherits one end as
  fd:N (``telnet=True`` for telnet:N). ``hangup()`` closes the test's end.
  ``ListenCaller(port)``: the door listens (BBSBOOK_COM1=listen:PORT);
  ``connect()`` after starting the door.
  ``com=`` picks the port (1-4) for any of them.
- ``bbs_terminal(caller)`` makes a caller's screen an ANSI-BBS terminal
  (ESC [2J homes the cursor, form feed clears, as under ANSI.SYS). pyte is
  also taught SU and SD (CSI n S / T), which ncurses uses to scroll.
- ``side.paused = True`` stops reading a side, as a terminal that takes no
  more output.
- Every wait has a timeout and raises AssertionError with both screens
  dumped; ``main()`` runs unittest under a hard alarm that kills every
  process the harness started, so a failing test never hangs.
"""

import codecs
import fcntl
import os
import pty  # noqa: F401  (documents that ptys come from the standard library)
import queue
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import pyte

SOURCE = os.environ.get("BBSBOOK_SOURCE") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.path.abspath(os.environ.get("BBSBOOK_BIN") or os.path.join(SOURCE, "build", "bbsbook"))

DEFAULT_TIMEOUT = 5.0
# Where a failing test leaves both sides' bytes for a look (unset: nowhere).
DUMP_DIR = os.environ.get("BBSBOOK_E2E_DUMP")
HARD_TIMEOUT = 120

# What xterm sends for each key once the application has turned on keypad
# transmit mode (ncurses does); these match xterm-256color's terminfo.
KEYS = {
    "F1": "\x1bOP", "F2": "\x1bOQ", "F3": "\x1bOR", "F4": "\x1bOS",
    "F5": "\x1b[15~", "F6": "\x1b[17~", "F7": "\x1b[18~", "F8": "\x1b[19~",
    "F9": "\x1b[20~", "F10": "\x1b[21~", "F11": "\x1b[23~", "F12": "\x1b[24~",
    "Home": "\x1bOH", "End": "\x1bOF", "PgUp": "\x1b[5~", "PgDn": "\x1b[6~",
    "Up": "\x1bOA", "Down": "\x1bOB", "Right": "\x1bOC", "Left": "\x1bOD",
    "Ins": "\x1b[2~", "Del": "\x1b[3~",
    "Esc": "\x1b", "Enter": "\r", "Backspace": "\x7f", "Tab": "\t",
}
for _letter in "ABCDEFGHIJKLMNOPQRSTUVWXYZ":
    KEYS["Alt+" + _letter] = "\x1b" + _letter.lower()


def key(name):
    """The bytes a terminal sends for a named key."""
    return KEYS[name].encode()


# pyte's colour names in the ANSI order, and the PC's order of the same.
_ANSI_NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
_ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
_BRIGHT = "bright-"

_spawned = []  # every process the harness started, for the hard alarm
_tempdirs = []


def _cleanup():
    for p in _spawned:
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except OSError:
                try:
                    p.kill()
                except OSError:
                    pass
    for d in _tempdirs:
        shutil.rmtree(d, ignore_errors=True)


def workdir(files=None):
    """A new temporary directory with the given files (name -> str|bytes)."""
    d = tempfile.mkdtemp(prefix="bbsbook-e2e-")
    _tempdirs.append(d)
    for name, content in (files or {}).items():
        path = os.path.join(d, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, str):
            content = content.encode("cp437")
        with open(path, "wb") as f:
            f.write(content)
        if content.startswith(b"#!"):
            os.chmod(path, 0o755)
    return d


def door_cfg(bbs_type="GAP", dropdir=".", bbs="Test BBS", sysop="Sam Sysop", rate=""):
    """The five-line configuration file, CR LF line ends."""
    return "\r\n".join([bbs_type, dropdir, bbs, sysop, str(rate)]) + "\r\n"


def door_sys(name="Rita Okafor", com=0, baud=0, minutes=60, ansi=True, node=1, seclevel=10,
             alias="", from_="Cedar Hollow, OH", phone="555-0101"):
    """A DOOR.SYS drop file (38 lines, CR LF) for the GAP type."""
    lines = [""] * 38
    lines[0] = "COM%d:" % com
    lines[1] = str(baud)
    lines[3] = str(node)
    lines[9] = name
    lines[10] = from_
    lines[11] = phone
    lines[14] = str(seclevel)
    lines[18] = str(minutes)
    lines[19] = "GR" if ansi else "NG"
    lines[35] = alias or name
    lines[37] = "N"
    return "\r\n".join(lines) + "\r\n"


def example(name):
    with open(os.path.join(SOURCE, "examples", name), "rb") as f:
        return f.read()


def pc_colours(char):
    """(foreground 0-15, background 0-7) of a pyte Char, as the PC's colours.

    A bright foreground is its base colour with bold set, or one of xterm's
    bright colours (see _CountingScreen.select_graphic_rendition)."""
    def index(name, default):
        return _ANSI_TO_PC[_ANSI_NAMES.index(name)] if name in _ANSI_NAMES else default
    bright = char.fg.startswith(_BRIGHT)
    fg = index(char.fg[len(_BRIGHT):] if bright else char.fg, 7) + (8 if char.bold or bright else 0)
    bg = index(char.bg, 0)
    return fg, bg


# pyte takes every Unicode digit as a CSI parameter digit and then fails in
# int() on one like "²" (CP437 FDh), which a caller's echoed ESC [ FDh
# produces. A real terminal takes only 0-9, so the others travel through the
# parser as private-use stand-ins and turn back into themselves when drawn.
_NON_ASCII_DIGITS = "".join(c for c in map(chr, range(0x80, 0x3000)) if c.isdigit())
_DIGITS_OUT = {ord(c): 0xF0000 + ord(c) for c in _NON_ASCII_DIGITS}
_DIGITS_BACK = {v: k for k, v in _DIGITS_OUT.items()}


class _CountingScreen(pyte.Screen):
    """pyte's screen, counting bells and keeping xterm's alternate screen.

    With the alternate screen modelled, a program that draws on it and
    switches back at the end leaves the old contents showing, as in a real
    xterm, so "the last screen stays visible" can be checked."""

    _ALTERNATE = (47, 1047, 1049)

    def __init__(self, cols, rows):
        super().__init__(cols, rows)
        self.bells = 0
        self._saved_main = None

    def bell(self, *args):
        self.bells += 1

    def select_graphic_rendition(self, *attrs, **kwargs):
        """pyte's SGR, but xterm's bright foregrounds (90-97, which ncurses
        sends for the colours 8-15) are colours of their own, as on xterm:
        pyte takes them as bold, which a later 30-37 then leaves on."""
        segment = []
        for attr in attrs:
            if attr not in pyte.graphics.FG_AIXTERM:
                segment.append(attr)
                continue
            if segment:
                super().select_graphic_rendition(*segment, **kwargs)
                segment = []
            self.cursor.attrs = self.cursor.attrs._replace(fg=_BRIGHT + pyte.graphics.FG_AIXTERM[attr])
        if segment or not attrs:
            super().select_graphic_rendition(*segment, **kwargs)

    def draw(self, data):
        super().draw(data.translate(_DIGITS_BACK))

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private") and any(m in self._ALTERNATE for m in modes):
            if self._saved_main is None:
                self._saved_main = ({y: dict(line) for y, line in self.buffer.items()},
                                    self.cursor.x, self.cursor.y)
                self.erase_in_display(2)
            modes = tuple(m for m in modes if m not in self._ALTERNATE)
            if not modes:
                return
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private") and any(m in self._ALTERNATE for m in modes):
            if self._saved_main is not None:
                lines, x, y = self._saved_main
                self._saved_main = None
                self.buffer.clear()
                for row, line in lines.items():
                    self.buffer[row].update(line)
                self.cursor.x, self.cursor.y = x, y
                self.dirty.update(range(self.lines))
            modes = tuple(m for m in modes if m not in self._ALTERNATE)
            if not modes:
                return
        super().reset_mode(*modes, **kwargs)


# pyte knows no SU and SD (CSI n S, CSI n T), which ncurses uses to scroll
# a region by several lines at once on an xterm; without them the sysop's
# screen model keeps rows that the real terminal has scrolled away.
def _scroll_up(screen, count=None):
    top, bottom = screen.margins or pyte.screens.Margins(0, screen.lines - 1)
    y = screen.cursor.y
    screen.cursor.y = bottom
    for _ in range(min(count or 1, bottom - top + 1)):
        screen.index()
    screen.cursor.y = y


def _scroll_down(screen, count=None):
    top, bottom = screen.margins or pyte.screens.Margins(0, screen.lines - 1)
    y = screen.cursor.y
    screen.cursor.y = top
    for _ in range(min(count or 1, bottom - top + 1)):
        screen.reverse_index()
    screen.cursor.y = y


_CountingScreen.scroll_up = _scroll_up
_CountingScreen.scroll_down = _scroll_down
pyte.Stream.csi = dict(pyte.Stream.csi, S="scroll_up", T="scroll_down")


def bbs_terminal(caller):
    """Makes the caller's screen an ANSI-BBS terminal: ESC [2J homes the
    cursor and form feed clears the screen, as under ANSI.SYS."""
    screen = caller.screen
    erase = screen.erase_in_display

    def erase_in_display(how=0, *args, **kwargs):
        erase(how, *args, **kwargs)
        if how == 2:
            screen.cursor_position()

    def form_feed():
        erase_in_display(2)

    class Stream(pyte.Stream):
        basic = dict(pyte.Stream.basic, **{"\x0c": "form_feed"})

    screen.erase_in_display = erase_in_display
    screen.form_feed = form_feed
    caller.stream = Stream(screen)
    return caller


class _Side:
    """One terminal's view: bytes in, a pyte screen out, waits on it."""

    def __init__(self, cols, rows, encoding, name):
        self.name = name
        self.screen = _CountingScreen(cols, rows)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.raw = b""
        self.cond = threading.Condition()
        self.closed = False
        self.paused = False
        self.reading = True  # cleared to stop the reader for good
        self.peer = None  # the other side, dumped with this one on failure
        self.timeline = [] if DUMP_DIR else None  # (time, "in"/"out", bytes)

    def feed(self, data):
        with self.cond:
            self.raw += data
            self.stream.feed(self.decoder.decode(data).translate(_DIGITS_OUT))
            self.cond.notify_all()

    def reset_terminal(self):
        """A hard reset, as a person gives a terminal that line noise has
        left in some mode (a charset, insert mode, an unended string)."""
        with self.cond:
            self.stream = type(self.stream)(self.screen)
            self.screen.reset()

    def close_feed(self):
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    @property
    def bells(self):
        with self.cond:
            return self.screen.bells

    def rows(self):
        with self.cond:
            return list(self.screen.display)

    def row(self, n):
        """Row n (1-based) as text, trailing blanks kept."""
        return self.rows()[n - 1]

    def char_at(self, col, row):
        with self.cond:
            return self.screen.buffer[row - 1][col - 1]

    def colours_at(self, col, row):
        return pc_colours(self.char_at(col, row))

    def cursor(self):
        with self.cond:
            return self.screen.cursor.x + 1, self.screen.cursor.y + 1

    def dump(self):
        lines = ["--- %s screen ---" % self.name]
        lines += ["%2d|%s|" % (i + 1, r) for i, r in enumerate(self.rows())]
        return "\n".join(lines)

    def note(self, direction, data):
        """Keeps the bytes that went in or came out, when a failure is to be
        kept for a look (BBSBOOK_E2E_DUMP)."""
        if self.timeline is not None:
            self.timeline.append((time.monotonic(), direction, bytes(data)))

    def keep_for_a_look(self):
        """Writes both sides' bytes, in order, to BBSBOOK_E2E_DUMP."""
        if not DUMP_DIR:
            return
        os.makedirs(DUMP_DIR, exist_ok=True)
        sides = [side for side in (self, self.peer) if side is not None]
        stamp = "%d-%d" % (os.getpid(), int(time.time() * 1000) % 10**8)
        events = sorted((t, side.name, d, data) for side in sides for t, d, data in list(side.timeline))
        with open(os.path.join(DUMP_DIR, stamp + ".timeline"), "w") as f:
            for t, name, direction, data in events:
                f.write("%.3f %s %s %r\n" % (t, name, direction, data))
        for side in sides:
            with open(os.path.join(DUMP_DIR, "%s-%s.raw" % (stamp, side.name)), "wb") as f:
                f.write(side.raw)

    def _fail(self, what):
        self.keep_for_a_look()
        text = "%s: timed out waiting for %s\n%s" % (self.name, what, self.dump())
        if self.peer is not None:
            text += "\n" + self.peer.dump()
        raise AssertionError(text)

    def wait_until(self, predicate, timeout=DEFAULT_TIMEOUT, what="a condition"):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                if predicate():
                    return
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self.cond.wait(min(left, 0.05))
        self._fail(what)

    def wait_for(self, text, timeout=DEFAULT_TIMEOUT, row=None):
        """Wait until text shows anywhere on the screen (or on row n)."""
        def shown():
            rows = self.screen.display
            return text in (rows[row - 1] if row else "\n".join(rows))
        self.wait_until(shown, timeout, repr(text) + (" on row %d" % row if row else ""))


def _reader(fd, side):
    """Copies what arrives on fd into side until the fd ends (or
    ``side.reading`` is cleared); while
    ``side.paused`` is set nothing is read, as from a terminal that has
    stopped taking output. The emulator parses on a thread of its own, so
    the descriptor is read as promptly as a real terminal reads it, however
    slowly pyte gets through a burst."""
    chunks = queue.Queue()
    parser = threading.Thread(target=_parser, args=(chunks, side), daemon=True)
    parser.start()
    while side.reading:
        if side.paused and not side.closed:
            time.sleep(0.05)
            continue
        try:
            r, _, _ = select.select([fd], [], [], 0.2)
        except (OSError, ValueError):
            break
        if not r:
            if side.closed:
                break
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            break
        if not data:
            break
        side.note("out", data)
        chunks.put(data)
    chunks.put(None)
    parser.join()


def _parser(chunks, side):
    while True:
        data = chunks.get()
        if data is None:
            break
        side.feed(data)
    side.close_feed()


def _start_reader(fd, side):
    t = threading.Thread(target=_reader, args=(fd, side), daemon=True)
    t.start()
    return t


class PtyCaller(_Side):
    """A caller on a socat pty pair: socat holds both ends."""

    def __init__(self, com=1, cols=80, rows=25):
        super().__init__(cols, rows, "cp437", "caller")
        self.com = com
        self.dir = workdir()
        self.door_path = os.path.join(self.dir, "door-side")
        caller_path = os.path.join(self.dir, "caller-side")
        self.socat = subprocess.Popen(
            ["socat", "-d", "-d", "pty,raw,echo=0,link=" + self.door_path,
             "pty,raw,echo=0,link=" + caller_path],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        _spawned.append(self.socat)
        deadline = time.monotonic() + DEFAULT_TIMEOUT
        while not (os.path.exists(self.door_path) and os.path.exists(caller_path)):
            if time.monotonic() > deadline or self.socat.poll() is not None:
                raise AssertionError("socat did not create its pty pair")
            time.sleep(0.01)
        self.fd = os.open(caller_path, os.O_RDWR | os.O_NOCTTY)
        self._thread = _start_reader(self.fd, self)

    def door_env(self):
        return {"BBSBOOK_COM%d" % self.com: self.door_path}

    def door_fds(self):
        return ()

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        self.note("in", data)
        os.write(self.fd, data)

    def hangup(self):
        """End socat: the door's end of the pair goes away (carrier lost)."""
        if self.socat.poll() is None:
            self.socat.terminate()
            try:
                self.socat.wait(DEFAULT_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.socat.kill()

    def close(self):
        self.hangup()
        self.closed = True
        self._thread.join(1)
        try:
            os.close(self.fd)
        except OSError:
            pass


class _SocketSide(_Side):
    """A caller whose line is a socket (self.sock), read by self._thread."""

    sock = None
    _thread = None

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        self.note("in", data)
        self.sock.sendall(data)

    def hangup(self):
        if self.sock is not None:
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.hangup()
        self.closed = True
        if self._thread:
            self._thread.join(1)
        if self.sock is not None:
            self.sock.close()


class SocketCaller(_SocketSide):
    """A caller on a connected socket pair; the door inherits one end."""

    def __init__(self, com=1, telnet=False, cols=80, rows=25):
        super().__init__(cols, rows, "cp437", "caller")
        self.com = com
        self.telnet = telnet
        self.sock, self.door_sock = socket.socketpair()
        self.door_sock.set_inheritable(True)
        self._thread = _start_reader(self.sock.fileno(), self)

    def door_env(self):
        kind = "telnet" if self.telnet else "fd"
        return {"BBSBOOK_COM%d" % self.com: "%s:%d" % (kind, self.door_sock.fileno())}

    def door_fds(self):
        return (self.door_sock.fileno(),)

    def door_started(self):
        # The door holds its own copy now; ours would keep the line open.
        self.door_sock.close()


def free_port():
    """A loopback TCP port that nothing listens on at the moment."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class ListenCaller(_SocketSide):
    """A telnet caller connecting to the door's listen:PORT transport."""

    def __init__(self, port=None, com=1, cols=80, rows=25):
        super().__init__(cols, rows, "cp437", "caller")
        self.com = com
        self.port = free_port() if port is None else port

    def door_env(self):
        return {"BBSBOOK_COM%d" % self.com: "listen:%d" % self.port}

    def door_fds(self):
        return ()

    def connect(self, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise AssertionError("door did not listen on port %d" % self.port)
                time.sleep(0.02)
        self.sock.settimeout(None)
        self._thread = _start_reader(self.sock.fileno(), self)



class Door(_Side):
    """The real program on a pty: the sysop's terminal."""

    def __init__(self, args, cwd=None, env=None, cols=80, rows=25, caller=None, stderr="pty",
                 controlling_tty=True, program=None, encoding="utf-8", name="sysop"):
        super().__init__(cols, rows, encoding, name)
        self.caller = caller
        if caller is not None:
            caller.peer = self
            self.peer = caller
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        full_env = {k: v for k, v in os.environ.items()
                    if not k.startswith("BBSBOOK_COM") and k not in ("LINES", "COLUMNS")}
        full_env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        fds = ()
        if caller is not None:
            full_env.update(caller.door_env())
            fds = caller.door_fds()
        full_env.update(env or {})
        self.settings_before = termios.tcgetattr(self.slave)
        self.proc = subprocess.Popen(
            [program or BIN] + list(args), cwd=cwd, env=full_env,
            stdin=self.slave, stdout=self.slave,
            stderr=self.slave if stderr == "pty" else subprocess.PIPE,
            pass_fds=fds, start_new_session=True,
            preexec_fn=_take_controlling_tty if controlling_tty else None)
        _spawned.append(self.proc)
        if hasattr(caller, "door_started"):
            caller.door_started()
        self._stderr = b""
        self._stderr_thread = None
        if stderr != "pty":
            self._stderr_thread = threading.Thread(target=self._drain_stderr, daemon=True)
            self._stderr_thread.start()
        self._thread = _start_reader(self.master, self)

    def _drain_stderr(self):
        for chunk in iter(lambda: self.proc.stderr.read1(4096), b""):
            self._stderr += chunk

    def stderr_text(self):
        """Standard error so far (all of it once the program has ended),
        decoded as UTF-8."""
        if self.proc.poll() is not None and self._stderr_thread is not None:
            self._stderr_thread.join(DEFAULT_TIMEOUT)
        return self._stderr.decode("utf-8", "replace")

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self.note("in", data)
        os.write(self.master, data)

    def key(self, name):
        self.send(key(name))
        if name == "Esc":
            time.sleep(0.1)  # longer than the escape delay: a lone Esc

    def signal(self, sig):
        self.proc.send_signal(sig)

    def tty_settings(self):
        return termios.tcgetattr(self.slave)

    def hang_up(self):
        """Close the terminal's end of the pty, as a terminal window closed
        or a dropped connection does. The reader stops first, so that it
        never reads a descriptor that takes the number over."""
        self.reading = False
        self._thread.join(DEFAULT_TIMEOUT)
        os.close(self.master)
        self.master = None

    def cpu_seconds(self):
        """User + system CPU time the program has used so far (/proc)."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def rss_kb(self):
        """The program's resident memory now, in kB (/proc)."""
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS for %d" % self.proc.pid)

    def io_calls(self):
        """(read, write) calls the program has made so far, all its threads
        together (/proc)."""
        counts = {}
        with open("/proc/%d/io" % self.proc.pid) as f:
            for line in f:
                name, value = line.split(":")
                counts[name] = int(value)
        return counts["syscr"], counts["syscw"]

    def resize(self, cols, rows):
        """Resize the terminal (the program gets SIGWINCH) and its screen."""
        with self.cond:
            self.screen.resize(rows, cols)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The exit code (or -signal); fails the test on timeout."""
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self._fail("the program to exit")
        self.settle()
        return code

    def settle(self, quiet=0.1, timeout=DEFAULT_TIMEOUT):
        """Wait until no output has arrived for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = -1
        while time.monotonic() < deadline:
            with self.cond:
                size = len(self.raw)
            if size == last:
                return
            last = size
            time.sleep(quiet)

    def close(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                pass
            self.proc.wait(DEFAULT_TIMEOUT)
        self.closed = True
        self._thread.join(1)
        for fd in (self.master, self.slave):
            if fd is None:
                continue
            try:
                os.close(fd)
            except OSError:
                pass
        if self.caller is not None:
            self.caller.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def _take_controlling_tty():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class TestCase(unittest.TestCase):
    """unittest.TestCase; kept as the one base so shared checks can grow here."""


def main():
    """Run the module's tests under a hard alarm; kill leftovers at the end."""
    def on_alarm(signo, frame):
        _cleanup()
        sys.stderr.write("e2e: hard timeout of %d s reached\n" % HARD_TIMEOUT)
        os._exit(2)
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(HARD_TIMEOUT)
    try:
        program = unittest.main(exit=False)
        ok = program.result.wasSuccessful()
    finally:
        signal.alarm(0)
        _cleanup()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    print(__doc__)
