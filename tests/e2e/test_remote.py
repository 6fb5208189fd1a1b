"""A remote caller: the real program with its caller on a socat pty pair and
on a telnet connection to listen:PORT. The caller's screen (through pyte)
must match the sysop's door window; the caller's keys drive the door; XOFF
holds output and XON releases it; a hang-up ends the door."""

import fcntl
import os
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import bbs_terminal, Door, ListenCaller, PtyCaller  # noqa: E402

PAGE_PROMPT = "<S>top, <N>onstop, <ENTER> to continue"
LOSS = "Loss of Carrier Detected!  Returning to BBS!"
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA = 1, 3


class TelnetCaller(ListenCaller):
    """A telnet client: answers the door's negotiation, shows only data."""

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.pending = b""
        self.negotiated = []

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        shown = bytearray()
        i = 0
        while i < len(data):
            c = data[i]
            if c != IAC and not (c == 13 and i + 1 < len(data) and data[i + 1] == 0):
                shown.append(c)
                i += 1
            elif c == 13:
                shown.append(13)
                i += 2  # CR NUL is a bare CR
            elif i + 1 >= len(data) or (data[i + 1] in (DO, DONT, WILL, WONT) and i + 2 >= len(data)):
                self.pending = data[i:]
                break
            elif data[i + 1] == IAC:
                shown.append(IAC)
                i += 2
            elif data[i + 1] in (DO, DONT, WILL, WONT):
                self.answer(data[i + 1], data[i + 2])
                i += 3
            else:
                i += 2  # other commands (subnegotiation is never offered)
        super().feed(bytes(shown))

    def answer(self, verb, option):
        self.negotiated.append((verb, option))
        reply = {WILL: DO, DO: WILL}.get(verb)
        if reply is not None and option in (ECHO, SGA):
            self.sock.sendall(bytes([IAC, reply, option]))


def listening(port):
    """Whether something listens on 127.0.0.1:port (read from /proc, so no
    probe connection is taken for the caller)."""
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            if state == "0A" and int(local.split(":")[1], 16) == port:
                return True
    return False


class TelnetClientCaller(ListenCaller):
    """The real telnet client (GNU inetutils) on a pty of its own: what it
    shows on that terminal is the caller's screen, and keys typed there go
    to the door as the client sends them."""

    def connect(self, timeout=harness.DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not listening(self.port):
            if time.monotonic() > deadline:
                raise AssertionError("door did not listen on port %d" % self.port)
            time.sleep(0.02)
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", self.screen.lines, self.screen.columns, 0, 0))
        self.client = subprocess.Popen(["telnet", "-8", "127.0.0.1", str(self.port)], stdin=slave, stdout=slave,
                                       stderr=slave, start_new_session=True)
        harness._spawned.append(self.client)
        os.close(slave)
        self._thread = harness._start_reader(self.master, self)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.master, data)

    def hangup(self):
        if getattr(self, "client", None) and self.client.poll() is None:
            self.client.kill()
            self.client.wait(5)

    def close(self):
        self.hangup()
        self.closed = True
        if self._thread:
            self._thread.join(1)
        if getattr(self, "master", None) is not None:
            os.close(self.master)
            self.master = None


# The callers' terminals have the door window's 23 rows, so a line end on
# the last row scrolls both screens alike.
class RemoteTest(harness.TestCase):
    def setUp(self):
        self.work = harness.workdir({
            "door.cfg": harness.door_cfg("GAP", "."),
            "DOOR.SYS": harness.door_sys(com=1, baud=38400),
            "Local.dat": harness.example("Local.dat"),
        })

    def assert_same_window(self, door, caller):
        door.settle()
        caller.wait_until(lambda: caller.screen.display[:23] == door.screen.display[:23],
                          what="the caller's screen to match the door window")
        for row in range(1, 24):
            for col in range(1, 81):
                if caller.char_at(col, row).data != " ":
                    self.assertEqual(caller.colours_at(col, row), door.colours_at(col, row), (col, row))

    def hang_up_ends_the_door(self, door, caller):
        caller.hangup()  # noticed while the door waits
        door.wait_for(LOSS, row=22)
        self.assertEqual(door.wait_exit(), 0)

    def test_pty_caller_sees_and_drives_the_door(self):
        caller = bbs_terminal(PtyCaller(rows=23))
        with Door(["door.cfg"], cwd=self.work, caller=caller) as door:
            caller.wait_for("*** B O O K ***", row=3)
            self.assert_same_window(door, caller)

            caller.send("5")
            caller.wait_for("Thank you for using Bbs Book!", row=7)
            self.assert_same_window(door, caller)

            caller.send("M")
            caller.wait_for("*** B O O K ***", row=3)
            caller.send("1")
            caller.wait_for(PAGE_PROMPT, row=23)
            self.assert_same_window(door, caller)

            self.hang_up_ends_the_door(door, caller)

    def test_xoff_holds_output_until_xon(self):
        caller = bbs_terminal(PtyCaller(rows=23))
        with Door(["door.cfg"], cwd=self.work, caller=caller) as door:
            caller.wait_for("*** B O O K ***", row=3)
            door.settle()
            caller.send(b"\x13")
            time.sleep(0.2)
            door.send("1")  # the sysop picks the listing at the local keyboard
            time.sleep(0.5)
            self.assertIn("*** B O O K ***", caller.row(3))
            self.assertNotIn(PAGE_PROMPT, "\n".join(caller.rows()))
            caller.send(b"\x11")
            caller.wait_for(PAGE_PROMPT, row=23)
            self.assert_same_window(door, caller)
            self.hang_up_ends_the_door(door, caller)

    def test_telnet_caller_on_listen_port(self):
        caller = bbs_terminal(TelnetCaller(rows=23))
        with Door(["door.cfg"], cwd=self.work, caller=caller) as door:
            caller.connect()
            caller.wait_for("*** B O O K ***", row=3)
            self.assertEqual(caller.negotiated[:3], [(WILL, ECHO), (WILL, SGA), (DO, SGA)])
            self.assert_same_window(door, caller)
            caller.send("5\r\n")  # a telnet Enter after the key is one CR to the door
            caller.wait_for("Thank you for using Bbs Book!", row=7)
            self.assert_same_window(door, caller)
            self.hang_up_ends_the_door(door, caller)

    def test_real_telnet_client_on_listen_port(self):
        caller = bbs_terminal(TelnetClientCaller(rows=23))
        with Door(["door.cfg"], cwd=self.work, caller=caller) as door:
            caller.connect()
            caller.wait_for("*** B O O K ***", row=3)
            self.assert_same_window(door, caller)
            caller.send("5")  # character mode: the key goes at once, no Enter
            caller.wait_for("Thank you for using Bbs Book!", row=7)
            self.assert_same_window(door, caller)
            caller.send("1")
            caller.wait_for(PAGE_PROMPT, row=23)
            self.assert_same_window(door, caller)
            self.hang_up_ends_the_door(door, caller)


if __name__ == "__main__":
    harness.main()
