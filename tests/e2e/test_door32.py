"""DOOR32.SYS and the lines a modern BBS hands over: a socket the test opens
and leaves to the door, named only by the drop file (comm type 2 with
telnet handling, comm type 1 raw), carries the caller to the menu and back,
and closing the caller's end ends the door; a handle that is not open is a
start-up report. connect:PORT reaches a BBS that listens for its door."""

import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, SocketCaller, _SocketSide, _start_reader  # noqa: E402
from remote_caller import LOSS, TITLE, assert_ended, assert_same_window, bbs_terminal  # noqa: E402

SQUARE = "\u25a0"  # CP437 byte FEh as the terminal shows it


def door32_sys(comm_type, handle, name="Noor Haddad", alias="Nightjar", seclevel=35, minutes=47,
               emulation=1, node=2, baud=115200, end="\r\n"):
    """DOOR32.SYS as a BBS writes it: eleven lines."""
    lines = [str(comm_type), str(handle), str(baud), "Example BBS 1.0", "17", name, alias,
             str(seclevel), str(minutes), str(emulation), str(node)]
    return end.join(lines) + end


class HandedOver(SocketCaller):
    """A caller on a socket pair whose door end the door inherits; only the
    drop file names it (no BBSBOOK_COM1)."""

    def door_env(self):
        return {}


class HandedOverWithAPipe(HandedOver):
    """The same, with a pipe's reading end handed over beside the socket."""

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.pipe = os.pipe()

    def door_fds(self):
        return super().door_fds() + (self.pipe[0],)

    def close(self):
        super().close()
        for fd in self.pipe:
            os.close(fd)


class Accepted(_SocketSide):
    """A BBS that listens on a loopback port for its door: the connection
    the door makes is the caller's line."""

    def __init__(self, cols=80, rows=25):
        super().__init__(cols, rows, "cp437", "caller")
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]

    def door_env(self):
        return {"BBSBOOK_COM1": "connect:%d" % self.port}

    def door_fds(self):
        return ()

    def accept(self, timeout=harness.DEFAULT_TIMEOUT):
        self.listener.settimeout(timeout)
        self.sock, _ = self.listener.accept()
        self.sock.settimeout(None)
        self._thread = _start_reader(self.sock.fileno(), self)

    def close(self):
        super().close()
        self.listener.close()


def hang_up_ends_the_door(test, door, caller):
    caller.hangup()  # noticed while the door waits at its menu
    door.wait_for(LOSS, row=22)
    assert_ended(test, door, caller, colour_sent=False)


class Door32(harness.TestCase):
    def work(self, drop_name, drop_text, rate=""):
        return harness.workdir({
            "door.cfg": harness.door_cfg("DOOR32", "/nonexistent", rate=rate),
            "node2/" + drop_name: drop_text,
            "Local.dat": harness.example("Local.dat"),
        })

    def session_on_a_handed_over_socket(self, comm_type, telnet, end):
        caller = bbs_terminal(HandedOver(telnet=telnet, rows=23))
        fd = caller.door_sock.fileno()
        work = self.work("door32.sys", door32_sys(comm_type, fd, end=end))
        with Door(["door.cfg", "/D:node2"], cwd=work, caller=caller) as door:
            caller.wait_for(TITLE, row=3)
            door.wait_for("Security Level: 35", row=25)
            door.wait_for("(115200)", row=25)
            door.wait_for("Time Left : 47", row=25)
            self.assertEqual(door.row(24)[1:13], "Noor Haddad ")
            assert_same_window(self, door, caller)
            caller.send("5")
            caller.wait_for("Thank you for using Bbs Book!", row=7)
            assert_same_window(self, door, caller)
            hang_up_ends_the_door(self, door, caller)

    def test_telnet_socket_named_by_the_drop_file(self):
        self.session_on_a_handed_over_socket(2, True, "\r\n")

    def test_raw_descriptor_named_by_an_lf_drop_file(self):
        self.session_on_a_handed_over_socket(1, False, "\n")

    def test_a_handle_that_is_no_line_handed_over_is_reported(self):
        # The BBS hands over a socket (and a pipe); the drop file names some
        # other handle. The door takes none but a line the BBS handed over:
        # not its own standard error, nor its log or pipes (all at 10 and
        # above), nor a pipe; each is a start-up report, and the caller's
        # socket gets nothing.
        own = r"descriptor (1[0-5]) is (the door's own|not open)"
        cases = [
            ("closed", 2, 97, r"descriptor 97 is not open"),
            ("the door's standard error", 1, 2, r"descriptor 2 is the door's standard error"),
            ("where the log used to be", 2, 3, r"descriptor 3 is not open"),
            ("a pipe handed over, telnet", 2, "pipe", r"descriptor \d+ is not a socket"),
            ("a pipe handed over, serial", 1, "pipe", r"descriptor \d+ is neither a socket nor a terminal"),
        ] + [("the door's own %d" % fd, 2, fd, own) for fd in range(10, 16)]
        said_own = 0
        for name, comm_type, handle, report in cases:
            with self.subTest(name):
                caller = HandedOverWithAPipe()
                if handle == "pipe":
                    handle = caller.pipe[0]
                log = os.path.join(harness.workdir(), "session.log")
                work = self.work("DOOR32.SYS", door32_sys(comm_type, handle))
                with Door(["door.cfg", "/d:node2/DOOR32.SYS"], cwd=work, caller=caller,
                          env={"BBSBOOK_LOG": log}) as door:
                    self.assertEqual(door.wait_exit(), 0)
                    # One report, however many rows it takes.
                    shown = ["".join(r.rstrip() for r in door.rows() if r.strip())]
                    self.assertRegex(shown[0], "^" + SQUARE + r" ERROR: Unable to open COM1 \((telnet|fd):%s\): %s$"
                                     % (handle, report))
                    said_own += "the door's own" in shown[0]
                    self.assertEqual(door.bells, 2)
                    time.sleep(0.2)
                    self.assertEqual(caller.raw, b"", "the caller's line is not the one named")
                with open(log, "rb") as f:
                    self.assertNotIn(TITLE.encode(), f.read(), "the caller's screen went into the log")
        self.assertGreater(said_own, 1, "the door's own pipes are among 10 to 15")

    def test_a_door_started_with_0_to_2_closed(self):
        # Nothing of the door's own lands on 0 to 2: they are opened on
        # /dev/null first, and the session on the handed-over socket runs,
        # its log intact.
        caller = bbs_terminal(HandedOver(telnet=True, rows=23))
        fd = caller.door_sock.fileno()
        log = os.path.join(harness.workdir(), "session.log")
        work = self.work("door32.sys", door32_sys(2, fd))

        def close_standard_descriptors():
            for n in (0, 1, 2):
                os.close(n)

        env = dict(os.environ, BBSBOOK_LOG=log)
        env.pop("BBSBOOK_COM1", None)
        proc = subprocess.Popen([harness.BIN, "door.cfg", "/D:node2"], cwd=work, env=env, pass_fds=(fd,),
                                preexec_fn=close_standard_descriptors, start_new_session=True)
        try:
            caller.door_started()
            caller.wait_for(TITLE, row=3)
            for n in (0, 1, 2):
                self.assertEqual(os.readlink("/proc/%d/fd/%d" % (proc.pid, n)), "/dev/null", n)
            caller.send("5")
            caller.wait_for("Thank you for using Bbs Book!", row=7)
            caller.send("Q")
            self.assertEqual(proc.wait(10), 0)
        finally:
            if proc.poll() is None:
                proc.kill()
            caller.close()
        with open(log, "rb") as f:
            events = [line.split(b": ", 1)[1] for line in f.read().splitlines()]
        self.assertEqual(len(events), 2, events)
        self.assertTrue(events[0].startswith(b"start node=2 "), events[0])
        self.assertTrue(events[1].startswith(b"end node=2 reason=quit exit=0 "), events[1])

    def test_a_handle_below_minus_one_is_a_read_error(self):
        work = self.work("DOOR32.SYS", door32_sys(2, -2))
        with Door(["door.cfg", "/d:node2/DOOR32.SYS"], cwd=work) as door:
            self.assertEqual(door.wait_exit(), 0)
            shown = "\n".join(r.rstrip() for r in door.rows() if r.strip())
            self.assertIn("'-2' is not a descriptor number", shown)
            self.assertEqual(door.bells, 2)

    def test_no_handle_puts_the_caller_on_standard_input_and_output(self):
        work = self.work("door32.sys", door32_sys(2, -1, end="\n"), rate=19200)
        with Door(["door.cfg", "/D:node2/door32.sys"], cwd=work, stderr="pipe") as door:
            # The door's terminal is the caller's line: the menu, and no
            # sysop status line on it; what start-up tells the sysop after
            # reading the drop file goes to standard error, not to the caller.
            door.wait_for(TITLE, row=3)
            door.settle()
            self.assertNotIn("Security Level", "\n".join(door.rows()))
            self.assertNotIn(b"locked", door.raw)
            door.send("Q")
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.stderr_text(), SQUARE + " Serial port locked at: 19200\r\n")

    def test_connect_to_a_bbs_that_listens_for_the_door(self):
        caller = bbs_terminal(Accepted(rows=23))
        # The drop file says local; the sysop's setting names the line.
        work = self.work("door32.sys", door32_sys(0, -1))
        with Door(["door.cfg", "/D:node2"], cwd=work, caller=caller) as door:
            caller.accept()
            caller.wait_for(TITLE, row=3)
            door.wait_for("Security Level: 35", row=25)
            assert_same_window(self, door, caller)
            caller.send("5")
            caller.wait_for("Thank you for using Bbs Book!", row=7)
            caller.send("Q")
            assert_ended(self, door, caller)

    def test_a_refused_connection_is_reported(self):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()  # nothing listens there now
        work = self.work("door32.sys", door32_sys(2, -1))
        env = {"BBSBOOK_COM1": "connect:%d" % port}
        with Door(["door.cfg", "/D:node2"], cwd=work, env=env) as door:
            self.assertEqual(door.wait_exit(), 0)
            shown = [r.rstrip() for r in door.rows() if r.strip()]
            self.assertEqual(shown, [SQUARE + " ERROR: Unable to open COM1 (connect:%d): Connection refused" % port])


if __name__ == "__main__":
    harness.main()
