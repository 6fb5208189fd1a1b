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
    def test_sysop_keys_work_from_the_attached_terminal(self):
        watcher = self.attached()
        watcher.key("F7")
        watcher.wait_for("Time Left : 52", row=25)
        listing = self.attach()
        self.assertEqual(listing.wait_exit(), 0)
        self.assertRegex("\n".join(listing.rows()), r"Noor Haddad +52 +the menu +root since")
        watcher.key("Home")
        watcher.wait_for("[F6] Take 5 Minutes", row=24)
        watcher.key("Home")
        watcher.wait_for("Noor Haddad", row=24)
        watcher.key("F10")
        self.caller.wait_for("Chat Mode", row=11)
        watcher.send("hello caller")
        self.caller.wait_for("hello caller", row=1)
        self.caller.send("hi sysop")
        watcher.wait_for("hi sysop", row=12)
        self.assert_same_screen(watcher)
        watcher.key("Esc")
        self.caller.wait_for(TITLE, row=3)
        watcher.key("F9")
        self.assertEqual(self.door.wait_exit(), 0)
        self.assertEqual(watcher.wait_exit(), 0)
        watcher.wait_for("node 2 ended: sysop-exit, exit code 0")
        self.assertFalse(os.path.exists(self.door.socket))
        log = self.door.log_text()
        self.assertRegex(log, r"console-attach node=2 uid=0")
        self.assertRegex(log, r"console-detach node=2 uid=0 reason=door-ended")

    def test_the_detach_key_gives_the_terminal_back_and_the_door_goes_on(self):
        for round in range(2):
            watcher = self.attached()
            before = watcher.settings_before
            watcher.send("\x1d")
            self.assertEqual(watcher.wait_exit(), 0)
            watcher.wait_for("detached from node 2 (detach-key)")
            self.assertEqual(watcher.tty_settings(), before)
            shown = watcher.raw.rfind(b"\x1b[?25h"), watcher.raw.rfind(b"\x1b[?25l")
            self.assertGreater(shown[0], shown[1], "the cursor is shown again")
            self.assertGreater(watcher.raw.rfind(b"\x1b[?1049l"), watcher.raw.rfind(b"\x1b[?1049h"))
            self.caller.send("5")
            self.caller.wait_for("Thank you for using Bbs Book!", row=7)
            self.caller.send("M")
            self.caller.wait_for(TITLE, row=3)
        self.assertEqual(self.door.log_text().count("reason=detach-key"), 2)

    def test_a_killed_watcher_is_a_detach(self):
        watcher = self.attached()
        os.kill(watcher.proc.pid, signal.SIGKILL)
        watcher.wait_exit()
        self.caller.send("5")
        self.caller.wait_for("Thank you for using Bbs Book!", row=7)
        self.assertIn("reason=watcher-gone", self.door.log_text())
        # The door gave the terminal back for the shell it was started from.
        self.assertEqual(watcher.tty_settings(), watcher.settings_before)
        self.assertGreater(watcher.raw.rfind(b"\x1b[?1049l"), watcher.raw.rfind(b"\x1b[?1049h"))
        again = self.attached()
        self.assert_same_screen(again)

    def test_a_hang_up_of_the_attached_terminal_is_a_detach(self):
        watcher = self.attached()
        watcher.hang_up()
        watcher.wait_exit()
        deadline = time.monotonic() + harness.DEFAULT_TIMEOUT
        while "console-detach" not in self.door.log_text() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertRegex(self.door.log_text(), r"console-detach node=2 uid=0 reason=(hang-up|watcher-gone)")
        self.caller.send("5")
        self.caller.wait_for("Thank you for using Bbs Book!", row=7)
        again = self.attached()
        self.assert_same_screen(again)

    def test_a_door_killed_while_attached_leaves_the_terminal_as_it_was(self):
        watcher = self.attached()
        self.door.proc.kill()
        self.assertEqual(watcher.wait_exit(), 1)
        watcher.wait_for("bbsbook attach: the door went away")
        self.assertEqual(watcher.tty_settings(), watcher.settings_before)
        self.assertGreater(watcher.raw.rfind(b"\x1b[?1049l"), watcher.raw.rfind(b"\x1b[?1049h"))

    def test_a_second_watcher_is_told_who_holds_the_node(self):
        self.attached()
        second = self.attach(str(NODE))
        self.assertEqual(second.wait_exit(), 1)
        second.wait_for("node 2 is held by root (uid 0) since")

    def test_another_user_is_refused_and_logged(self):
        # Loosened on purpose, so that the door's own check of the peer is
        # what refuses (the socket's mode alone keeps the kernel from
        # letting another user connect at all).
        os.chmod(self.work, 0o711)
        os.chmod(self.consoles, 0o711)
        plain = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                harness.BIN, "attach", self.door.socket],
                               capture_output=True, text=True, timeout=10)
        self.assertEqual(plain.returncode, 1)
        self.assertIn("Permission denied", plain.stderr)
        os.chmod(self.door.socket, 0o666)
        door_bin = harness.BIN
        harness.BIN = "/usr/bin/setpriv"  # the pty runs setpriv, which runs the watcher
        try:
            watcher = Door(["--reuid=nobody", "--regid=nogroup", "--clear-groups",
                            door_bin, "attach", self.door.socket], cwd=self.work)
        finally:
            harness.BIN = door_bin
        self.addCleanup(watcher.close)
        self.assertEqual(watcher.wait_exit(), 1)
        self.assertIn("refused: only the door's own user or root may attach", "".join(watcher.rows()))
        nobody = subprocess.run(["id", "-u", "nobody"], capture_output=True, text=True).stdout.strip()
        self.assertIn("console-refused node=2 uid=%s" % nobody, self.door.log_text())

    def test_a_small_terminal_shows_a_notice_and_a_resize_redraws(self):
        watcher = self.attach(str(NODE), cols=70, rows=20)
        watcher.wait_for("The door's screen needs 80x25; this terminal is 70x20.")
        watcher.resize(80, 25)
        watcher.signal(signal.SIGWINCH)
        watcher.wait_for(STATUS_LEFT, row=25)
        self.assert_same_screen(watcher)

    def test_the_shell_runs_on_the_attached_terminal(self):
        watcher = self.attached()
        watcher.key("Alt+D")
        self.caller.wait_for("Your sysop has dropped to DOS.....")
        watcher.wait_for("Type EXIT to return to the door.....")
        watcher.send("echo shell-$((6*7))\r")
        watcher.wait_for("shell-42")
        watcher.send("exit\r")
        watcher.wait_for(STATUS_LEFT, row=25)
        self.caller.wait_for(TITLE, row=3)
        self.assert_same_screen(watcher)


class EndingTest(harness.TestCase):
    """The socket is gone after every ending; one left by a killed door is
    replaced at the next start, and a live one is left alone."""

    def start(self, work=None):
        self.work = work or harness.workdir({
            "door.cfg": harness.door_cfg("DOOR32", "/nonexistent"),
            "node2/.keep": "",
            "Local.dat": harness.example("Local.dat"),
        })
        self.consoles = os.path.join(self.work, "consoles")
        if not os.path.isdir(self.consoles):
            os.mkdir(self.consoles, 0o700)
        caller = bbs_terminal(HandedOver(rows=23))
        door = DaemonDoor(self.work, self.consoles, caller)
        self.addCleanup(door.close)
        self.addCleanup(caller.close)
        caller.wait_for(TITLE, row=3)
        return door, caller

    def hang_up_while_watched(self, door, caller):
        # The door notices the hang-up while it waits at its menu; the
        # watcher is told how the node ended.
        watcher = Door(["attach", str(NODE)], cwd=self.work, env={"BBSBOOK_CONSOLE": self.consoles})
        self.addCleanup(watcher.close)
        watcher.wait_for(STATUS_LEFT, row=25)
        caller.hangup()
        self.assertEqual(watcher.wait_exit(), 0)
        watcher.wait_for("node 2 ended: carrier-loss, exit code 0")

    def test_each_ending_removes_the_socket(self):
        endings = {
            "quit": lambda door, caller: caller.send("Q"),
            "carrier-loss": self.hang_up_while_watched,
            "stop-signal": lambda door, caller: door.proc.send_signal(signal.SIGTERM),
            "crash": lambda door, caller: door.proc.send_signal(signal.SIGSEGV),
        }
        for name, end in endings.items():
            with self.subTest(name):
                door, caller = self.start()
                wait_for_path(door.socket)
                end(door, caller)
                door.wait_exit()
                self.assertFalse(os.path.exists(door.socket), name)

    def test_a_stale_socket_is_replaced_and_a_live_one_left_alone(self):
        door, caller = self.start()
        wait_for_path(door.socket)
        door.proc.kill()
        door.wait_exit()
        self.assertTrue(os.path.exists(door.socket))
        door, caller = self.start(self.work)
        listing = Door(["attach"], cwd=self.work, env={"BBSBOOK_CONSOLE": self.consoles})
        self.addCleanup(listing.close)
        self.assertEqual(listing.wait_exit(), 0)
        listing.wait_for("Noor Haddad")
        second, second_caller = self.start(self.work)
        deadline = time.monotonic() + harness.DEFAULT_TIMEOUT
        while "console-off" not in second.log_text() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertRegex(second.log_text(), r"console-off node=2 reason=\"another door is listening on .*node2.sock")
        second_caller.send("5")
        second_caller.wait_for("Thank you for using Bbs Book!", row=7)
        self.assertTrue(os.path.exists(door.socket))

    def test_a_directory_others_may_write_is_not_used(self):
        door, caller = self.start()
        door.proc.terminate()
        door.wait_exit()
        os.chmod(self.consoles, 0o777)
        door, caller = self.start(self.work)
        caller.send("5")
        caller.wait_for("Thank you for using Bbs Book!", row=7)
        self.assertRegex(door.log_text(), r"console-off node=2 reason=\".*consoles may be written by other users")
        self.assertFalse(os.path.exists(door.socket))


if __name__ == "__main__":
    harness.main()
