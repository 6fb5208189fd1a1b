"""xterm.js as the caller's terminal: a second emulator beside pyte, run by
node (tests/e2e/xterm/caller.js, with @xterm/headless pinned in that
folder's package-lock.json and installed by scripts/setup --test).

``XtermCaller(kind, cols, rows)`` is a caller on a connected socket pair,
as ``SocketCaller`` (the door inherits one end as fd:N). ``kind`` is what the terminal is:

- ``"utf8"``: xterm.js as it is, decoding UTF-8;
- ``"cp437"``: xterm.js as it is, with the bytes from 80h up shown as CP437
  glyphs, as luit -encoding CP437 shows them;
- ``"bbs"``: an ANSI-BBS terminal on xterm.js (CP437 glyphs, a clear homes,
  a form feed clears, the last column wraps at once).

What the terminal answers (cursor reports) goes back to the door, unless
``answers=False`` (a terminal that answers no query). The screen
is read from xterm.js on each look: ``rows()``, ``row(n)``, ``wait_for``,
``wait_until``, ``cells()`` (rows of (char, PC foreground 0-15, background
0-7, blink)). ``same_window(door, caller)`` compares rows 1-23 of both
screens cell for cell; ``window_difference`` says where they part, and
``assert_same_window`` waits until they are the same.
"""

import base64
import json
import os
import shutil
import subprocess
import threading
import time

import pyte.graphics

import harness

# pyte keeps no blink; the sysop's screen needs it for the comparison. No
# program here sets strikethrough, so blink (SGR 5, 25 off) travels in that
# field of pyte's cells.
pyte.graphics.TEXT = {**pyte.graphics.TEXT, 5: "+strikethrough", 25: "-strikethrough"}

HERE = os.path.dirname(os.path.abspath(__file__))
DRIVER = os.path.join(HERE, "xterm", "caller.js")
MODULE = os.path.join(HERE, "xterm", "node_modules", "@xterm", "headless")


def node():
    """The node binary, or an AssertionError saying what is missing."""
    path = shutil.which("node") or shutil.which("nodejs")
    if not path:
        raise AssertionError("node is missing (Debian package nodejs; scripts/setup --test installs it)")
    if not os.path.isdir(MODULE):
        raise AssertionError("@xterm/headless is missing: run scripts/setup --test (npm ci in tests/e2e/xterm)")
    return path


class XtermCaller(harness.SocketCaller):
    def __init__(self, kind, cols=80, rows=25, com=1, answers=True):
        self.kind = kind
        self._snaps = {}
        self._next = 0
        self._node_lock = threading.Lock()
        self._snap_cond = threading.Condition()
        args = [node(), DRIVER, kind, str(cols), str(rows)] + ([] if answers else ["mute"])
        self.node = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
        harness._spawned.append(self.node)
        # The line, as for any socket caller; pyte's screen stays unused.
        super().__init__(com=com, cols=cols, rows=rows)
        self._answers = threading.Thread(target=self._read_node, daemon=True)
        self._answers.start()

    # --- the line ----------------------------------------------------------

    def _to_node(self, message):
        with self._node_lock:
            try:
                self.node.stdin.write((json.dumps(message) + "\n").encode())
                self.node.stdin.flush()
            except (BrokenPipeError, ValueError):
                pass

    def feed(self, data):
        with self.cond:
            self.raw += data
            self.cond.notify_all()
        self._to_node({"data": base64.b64encode(data).decode()})

    def _read_node(self):
        for line in self.node.stdout:
            message = json.loads(line)
            if "reply" in message:
                data = base64.b64decode(message["reply"])
                self.note("in", data)
                try:
                    self.sock.sendall(data)
                except OSError:
                    pass
            else:
                with self._snap_cond:
                    self._snaps[message["snap"]] = message
                    self._snap_cond.notify_all()

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8" if self.kind == "utf8" else "cp437")
        super().send(data)

    def close(self):
        super().close()
        if self.node.poll() is None:
            self.node.stdin.close()
            try:
                self.node.wait(harness.DEFAULT_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.node.kill()

    # --- the screen --------------------------------------------------------

    def snapshot(self, timeout=10.0):
        """xterm.js's screen once every byte received so far is parsed."""
        with self._snap_cond:
            self._next += 1
            ask = self._next
        self._to_node({"snap": ask})
        deadline = time.monotonic() + timeout
        with self._snap_cond:
            while ask not in self._snaps:
                left = deadline - time.monotonic()
                if left <= 0 or self.node.poll() is not None:
                    raise AssertionError("xterm.js gave no screen (node exited with %r)" % self.node.poll())
                self._snap_cond.wait(min(left, 0.1))
            return self._snaps.pop(ask)

    def rows(self):
        return self.snapshot()["rows"]

    def cells(self):
        """Rows of (char, PC foreground 0-15, background 0-7, blink)."""
        return [[(c, fg + (8 if bold and fg < 8 else 0), bg, blink) for c, fg, bg, bold, blink in row]
                for row in self.snapshot()["cells"]]

    def cursor(self):
        return tuple(self.snapshot()["cursor"])

    def wait_until(self, predicate, timeout=harness.DEFAULT_TIMEOUT, what="a condition"):
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return
            if time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self._fail(what)

    def wait_for(self, text, timeout=harness.DEFAULT_TIMEOUT, row=None):
        def shown():
            rows = self.rows()
            return text in (rows[row - 1] if row else "\n".join(rows))
        self.wait_until(shown, timeout, repr(text) + (" on row %d" % row if row else ""))


def door_cells(door):
    """Rows 1-23 of the sysop's screen (or of any pyte side) as (char, PC
    fg, bg, blink)."""
    with door.cond:
        rows = []
        for y in range(23):
            line = door.screen.buffer[y]
            row = []
            for x in range(80):
                char = line[x]
                fg, bg = harness.pc_colours(char)
                row.append((char.data or " ", fg, bg, bool(char.strikethrough)))
            rows.append(row)
        return rows


def window_difference(door, caller):
    """None when the caller's rows 1-23 equal the door window cell for cell
    (the character and its background everywhere; the foreground and blink
    where something is drawn); else the first difference, described."""
    mine, theirs = caller.cells()[:23], door_cells(door)
    for y in range(23):
        for x in range(80):
            a, b = mine[y][x], theirs[y][x]
            same = a[0] == b[0] and a[2] == b[2] and (a[0] == " " or (a[1], a[3]) == (b[1], b[3]))
            if not same:
                return "column %d, row %d: caller %r, door %r" % (x + 1, y + 1, a, b)
    return None


def assert_same_window(door, caller, what, timeout=8):
    """Waits until the caller's rows 1-23 equal the door window (as
    window_difference has it; any caller with cells()), or fails saying
    where they part."""
    door.settle()
    found = []

    def same():
        found[:] = [window_difference(door, caller)]
        return found[0] is None

    try:
        caller.wait_until(same, timeout=timeout, what="the caller's rows 1-23 to equal the door window")
    except AssertionError as failure:
        raise AssertionError("%s: %s\n%s" % (what, found[0], failure)) from None
