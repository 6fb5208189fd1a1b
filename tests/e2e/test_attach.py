"""Watching a node: a door started as a BBS daemon starts it (a new
session, no controlling terminal, standard input, output and error on
/dev/null, the caller on a socket named by DOOR32.SYS) offers its console
in BBSBOOK_CONSOLE, and `bbsbook attach` on a pty lists it, takes it over,
works every sysop key there and gives the terminal back."""

import os
import signal
import socket
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door  # noqa: E402
from remote_caller import TITLE, bbs_terminal, wait_quiet  # noqa: E402
from test_door32 import HandedOver, door32_sys  # noqa: E402

NODE = 2
STATUS_LEFT = "Time Left : 47"


class DaemonDoor:
    """The door as a daemon runs it: setsid, /dev/null for its standard
    streams, the caller's socket inherited and named by the drop file."""

    def __init__(self, work, consoles, caller, env=None, node=NODE):
        self.work = work
        self.log = os.path.join(work, "session.log")
        fd = caller.door_sock.fileno()
        with open(os.path.join(work, "node2", "door32.sys"), "w") as f:
            f.write(door32_sys(1, fd, node=node))
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_")}
        full_env.update({"BBSBOOK_CONSOLE": consoles, "BBSBOOK_LOG": self.log,
                         "COMSPEC": "/bin/sh", "TERM": "dumb"})
        full_env.update(env or {})
        with open(os.devnull, "r+b") as null:
            self.proc = subprocess.Popen(
                [harness.BIN, "door.cfg", "/D:node2"], cwd=work, env=full_env,
                stdin=null, stdout=null, stderr=null, pass_fds=(fd,), start_new_session=True)
        harness._spawned.append(self.proc)
        caller.door_started()
        self.socket = os.path.join(consoles, "node%d.sock" % node)

    def wait_exit(self, timeout=harness.DEFAULT_TIMEOUT):
        return self.proc.wait(timeout)

    def log_text(self):
        try:
            with open(self.log, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(harness.DEFAULT_TIMEOUT)


def wait_for_path(path, present=True, timeout=harness.DEFAULT_TIMEOUT):
    deadline = time.monotonic() + timeout
    while os.path.exists(path) != present:
        if time.monotonic() > deadline:
            raise AssertionError("%s still %s" % (path, "missing" if present else "there"))
        time.sleep(0.02)


class AttachTest(harness.TestCase):
    def setUp(self):
        self.work = harness.workdir({
            "door.cfg": harness.door_cfg("DOOR32", "/nonexistent"),
            "node2/.keep": "",
            "Local.dat": harness.example("Local.dat"),
        })
        self.consoles = os.path.join(self.work, "consoles")
        os.mkdir(self.consoles, 0o700)
        self.caller = bbs_terminal(HandedOver(rows=23))
        self.door = DaemonDoor(self.work, self.consoles, self.caller)
        self.addCleanup(self.door.close)
        self.addCleanup(self.caller.close)
        self.caller.wait_for(TITLE, row=3)
        wait_for_path(self.door.socket)

    def attach(self, *args, cols=80, rows=25):
        watcher = Door(["attach"] + list(args), cwd=self.work, cols=cols, rows=rows,
                       env={"BBSBOOK_CONSOLE": self.consoles})
        self.addCleanup(watcher.close)
        return watcher

    def attached(self):
        watcher = self.attach(str(NODE))
        watcher.wait_for(STATUS_LEFT, row=25)
        return watcher

    def assert_same_screen(self, watcher):
        def same():
            return watcher.rows()[:23] == self.caller.rows()[:23]
        watcher.wait_until(same, what="the watcher's rows 1-23 to equal the caller's")

    def test_the_list_names_the_node_and_its_caller(self):
        listing = self.attach()
        self.assertEqual(listing.wait_exit(), 0)
        line = [r for r in listing.rows() if r.startswith(str(NODE))]
        self.assertEqual(len(line), 1, listing.rows())
        self.assertIn("Noor Haddad", line[0])
        self.assertIn("47", line[0])
        self.assertIn("the menu", line[0])
        self.assertTrue(line[0].rstrip().endswith("no"), line[0])

    def test_the_attached_screen_is_the_callers_with_the_status_line(self):
        watcher = self.attached()
        self.assert_same_screen(watcher)
        self.assertEqual(watcher.row(24)[1:13], "Noor Haddad ")
        self.assertIn("Security Level: 35", watcher.row(25))
        self.caller.send("5")
        self.caller.wait_for("Thank you for using Bbs Book!", row=7)
        self.assert_same_screen(watcher)
        self.assertEqual(stat.S_IMODE(os.stat(self.door.socket).st_mode), 0o600)

if __name__ == "__main__":
    harness.main()
