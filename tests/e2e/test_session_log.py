"""The session log (BBSBOOK_LOG) of the real program: the lines of a quit, a
carrier loss and a start-up report; two doors appending to one file at once,
every line whole; and a log that cannot be written, which changes nothing
but one line on standard error."""

import errno
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, PtyCaller, SocketCaller  # noqa: E402

MENU = "Quit program, Return to BBS..."
LOSS = "Loss of Carrier Detected!  Returning to BBS!"
# Every line: local time with its offset, the program and its process id,
# then the event.
LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4} bbsbook\[(\d+)\]: (.*)$")


def read_log(path):
    """[(pid, event text)] of the log; fails on any line not of the form."""
    with open(path, "rb") as f:
        data = f.read().decode("utf-8")
    assert data.endswith("\n"), repr(data[-80:])
    lines = []
    for text in data[:-1].split("\n"):
        m = LINE.match(text)
        assert m, "not a log line: %r" % text
        lines.append((int(m.group(1)), m.group(2)))
    return lines


class HandedOver(SocketCaller):
    """A caller whose socket only the drop file names."""

    def door_env(self):
        return {}


class SessionLogTest(harness.TestCase):
    def setUp(self):
        self.work = harness.workdir()
        self.log = os.path.join(self.work, "sessions.log")

    def events(self):
        return [event for _, event in read_log(self.log)]

    def test_local_quit(self):
        work = harness.workdir({"door.cfg": harness.door_cfg("GAP", ".")})
        with Door(["door.cfg", "/L"], cwd=work, env={"BBSBOOK_LOG": self.log}) as door:
            door.wait_for("Please enter your name:")
            door.send("Rita Okafor\r")
            door.wait_for(MENU)
            door.send("q")
            self.assertEqual(door.wait_exit(), 0)
            pid = door.proc.pid
        self.assertEqual(read_log(self.log), [
            (pid, 'start node=1 type=local caller="Rita Okafor" level=0 minutes=60 port=local rate=0'),
            (pid, "end node=1 reason=quit exit=0 used=0"),
        ])

    def test_carrier_loss_on_a_remote_caller(self):
        caller = PtyCaller()
        work = harness.workdir({
            "door.cfg": harness.door_cfg("GAP", "."),
            "DOOR.SYS": harness.door_sys(name="Ada Lovelace", com=1, baud=2400, minutes=45, node=4,
                                         seclevel=100),
        })
        with Door(["door.cfg"], cwd=work, caller=caller, env={"BBSBOOK_LOG": self.log}) as door:
            caller.wait_for(MENU)
            caller.hangup()  # noticed while the door waits at its menu
            door.wait_for(LOSS, row=22)
            self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.events(), [
            'start node=4 type=GAP caller="Ada Lovelace" level=100 minutes=45 port=COM1 '
            "transport=%s rate=2400" % caller.door_path,
            "end node=4 reason=carrier-loss exit=0 used=0",
        ])

    def test_door32_line_named_by_the_drop_file(self):
        # No BBSBOOK_COM1: the transport logged is the one DOOR32.SYS names.
        caller = HandedOver(telnet=True)
        fd = caller.door_sock.fileno()
        door32 = "\r\n".join(["2", str(fd), "115200", "Example BBS 1.0", "17", "Noor Haddad",
                               "Nightjar", "35", "47", "1", "2"]) + "\r\n"
        work = harness.workdir({"door.cfg": harness.door_cfg("DOOR32", "."), "DOOR32.SYS": door32})
        with Door(["door.cfg"], cwd=work, caller=caller, env={"BBSBOOK_LOG": self.log}) as door:
            caller.wait_until(lambda: MENU.encode() in caller.raw, what="the menu")
            caller.send("Q")
            self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.events(), [
            'start node=2 type=DOOR32 caller="Noor Haddad" level=35 minutes=47 port=COM1 '
            "transport=telnet:%d rate=115200" % fd,
            "end node=2 reason=quit exit=0 used=0",
        ])

    def test_start_up_reports(self):
        cases = [
            ("no configuration file", ["missing.cfg"], {},
             ["report node=? \u25a0 ERROR: Unable to open file 'missing.cfg'! why=\"missing.cfg: No such file or directory\"",
              "end node=? reason=start-up-error exit=0 used=0"]),
            ("no drop file", ["door.cfg"], {"door.cfg": harness.door_cfg("WWIV", "nodes")},
             ["report node=? \u25a0 ERROR: NODES\\CHAIN.TXT not found! why=\"nodes/CHAIN.TXT: No such file or directory\"",
              "end node=? reason=start-up-error exit=0 used=0"]),
        ]
        for what, args, files, expected in cases:
            with self.subTest(what):
                work = harness.workdir(files)
                log = os.path.join(work, "sessions.log")
                with Door(args, cwd=work, env={"BBSBOOK_LOG": log}) as door:
                    self.assertEqual(door.wait_exit(), 0)
                self.assertEqual([event for _, event in read_log(log)], expected)

    def test_two_doors_share_one_log(self):
        # Each door logs every press of 1 (its Local.dat is missing): two
        # doors at it together must leave every line whole and none lost.
        presses = 300
        doors = []
        try:
            for node in (1, 2):
                caller = SocketCaller()
                work = harness.workdir({
                    "door.cfg": harness.door_cfg("GAP", "."),
                    "DOOR.SYS": harness.door_sys(com=1, baud=38400, node=node),
                })
                door = Door(["door.cfg"], cwd=work, caller=caller, env={"BBSBOOK_LOG": self.log})
                doors.append(door)
                caller.wait_for(MENU)
            for door in doors:
                door.caller.send("1" * presses + "Q")
            for door in doors:
                self.assertEqual(door.wait_exit(30), 0)
        finally:
            for door in doors:
                door.close()
        lines = read_log(self.log)
        for node, door in enumerate(doors, 1):
            own = [event for pid, event in lines if pid == door.proc.pid]
            self.assertEqual(len(own), presses + 2, "node %d" % node)
            self.assertTrue(own[0].startswith("start node=%d type=GAP " % node), own[0])
            self.assertEqual(set(own[1:-1]), {'file-missing node=%d file="Local.dat"' % node})
            self.assertEqual(own[-1], "end node=%d reason=quit exit=0 used=0" % node)

    def test_a_log_that_cannot_be_written_changes_nothing(self):
        cases = [
            ("cannot be opened", os.path.join(self.work, "no-such-dir", "x.log"), errno.ENOENT),
            ("could not be written", "/dev/full", errno.ENOSPC),
        ]
        for what, path, error in cases:
            with self.subTest(what):
                caller = SocketCaller()
                work = harness.workdir({
                    "door.cfg": harness.door_cfg("GAP", "."),
                    "DOOR.SYS": harness.door_sys(com=1, baud=38400),
                })
                with Door(["door.cfg"], cwd=work, caller=caller, stderr="pipe",
                          env={"BBSBOOK_LOG": path}) as door:
                    caller.wait_for(MENU)
                    caller.send("Q")
                    self.assertEqual(door.wait_exit(), 0)
                    self.assertEqual(door.stderr_text(), "bbsbook: session log %s %s: %s\n"
                                     % (path, what, os.strerror(error)))

if __name__ == "__main__":
    harness.main()
