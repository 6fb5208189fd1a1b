"""Faults on a running door, each with the ending it must take: the caller
hanging up wherever the door is, the sysop's terminal going away, a stop
from the BBS, a port that cannot be opened, and the listing file vanishing.
Every ending runs the exit handler once (the caller's last bytes are its
colour, once), hands the terminal back as it was and exits with the code
the door gives for it."""

import os
import shutil
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door  # noqa: E402
from remote_caller import (EXIT_COLOUR, LOSS, PAGE_PROMPT, TITLE, assert_ended,  # noqa: E402
                           remote_files, start_remote, wait_quiet)
from test_session_log import read_log  # noqa: E402

ABOUT_LAST = "Thank you for using Bbs Book!"

SHELL_PROMPT = "sysop-shell$ "
SHELL_ENV = {"COMSPEC": "/bin/sh", "PS1": SHELL_PROMPT}


def process_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class CallerHangsUp(harness.TestCase):
    def setUp(self):
        self.work = harness.workdir(remote_files())

    def test_while_output_is_held_by_xoff(self):
        # The hold ends with the carrier; the listing runs out to its page
        # prompt, whose new pass finds the carrier gone.
        door, caller = start_remote(self.work)
        with door:
            door.settle()
            caller.send(b"\x13")
            time.sleep(0.2)
            door.send("1")
            time.sleep(0.3)
            self.assertNotIn(PAGE_PROMPT, "\n".join(door.rows()), "the sysop's side is held too")
            caller.hangup()
            door.wait_for(LOSS, row=22)
            assert_ended(self, door)

    def test_while_the_door_waits_for_a_key(self):
        # The carrier is watched all the while the door waits, so a caller
        # who hangs up frees the node within about a second, wherever the
        # door waits: not after the inactivity guard's three minutes.
        places = [
            ("at the menu", None, TITLE, 3),
            ("at a page prompt", "1", PAGE_PROMPT, 23),
            ("on the About page", "5", ABOUT_LAST, None),
            ("in split-screen chat", "F10", "[ Chat Mode ]", 11),
        ]
        for name, key, shown, row in places:
            with self.subTest(name):
                log = os.path.join(harness.workdir(), "session.log")
                door, caller = start_remote(self.work, env={"BBSBOOK_LOG": log})
                with door:
                    if key == "F10":
                        door.key(key)
                    elif key:
                        caller.send(key)
                    caller.wait_for(shown, row=row)
                    door.settle()
                    began = time.monotonic()
                    caller.hangup()
                    door.wait_for(LOSS, row=22, timeout=5)
                    self.assertLess(time.monotonic() - began, 2.5)
                    assert_ended(self, door)
                self.assertRegex(read_log(log)[-1][1], r"^end node=1 reason=carrier-loss exit=0 ")

    def test_during_line_chat(self):
        # A caller without ANSI gets the line chat, which tests the carrier
        # on every turn and ends at once without a message.
        work = harness.workdir(remote_files(ansi=False))
        door, caller = start_remote(work, title_row=None)
        with door:
            door.key("F10")
            door.wait_for("Chat mode entered..........", timeout=8)
            caller.hangup()
            assert_ended(self, door, colour_sent=False)
            self.assertNotIn(LOSS, "\n".join(door.rows()))

    def test_during_the_shell(self):
        # The shell runs to its end; the door then repaints, and the new
        # pass after the sysop key finds the carrier gone.
        door, caller = start_remote(self.work, env=SHELL_ENV)
        with door:
            door.key("Alt+D")
            caller.wait_for("Your sysop has dropped to DOS.....")
            door.wait_for(SHELL_PROMPT)
            door.send("sleep 1; exit\r")
            caller.hangup()
            time.sleep(0.3)
            self.assertIsNone(door.proc.poll(), "the door waits for the shell")
            door.wait_for(LOSS, row=22, timeout=8)
            assert_ended(self, door)


class SysopTerminalGoes(harness.TestCase):
    def setUp(self):
        self.work = harness.workdir(remote_files())

    def close_terminal(self, door):
        """The sysop's terminal window closes: its pty master goes away,
        and the kernel hangs up the door's controlling terminal."""
        os.close(door.master)

    def test_at_the_menu_and_while_output_is_held(self):
        for held in (False, True):
            with self.subTest(held_by_xoff=held):
                door, caller = start_remote(self.work)
                with door:
                    door.settle()
                    if held:
                        caller.send(b"\x13")
                        time.sleep(0.2)
                        caller.send(b"1")  # the listing, held after its first bytes
                        caller.send(b"\x13")
                        time.sleep(0.3)
                    self.close_terminal(door)
                    self.assertEqual(door.wait_exit(5), 0)
                    caller.wait_until(lambda: caller.raw.endswith(EXIT_COLOUR), 3, what="the exit colour")
                    self.assertFalse(caller.raw.endswith(EXIT_COLOUR * 2))

    def test_during_the_shell(self):
        # The shell and what it runs have lost the terminal too: they hear
        # of it, end, and the door follows.
        door, caller = start_remote(self.work, env=SHELL_ENV)
        with door:
            door.key("Alt+D")
            door.wait_for(SHELL_PROMPT)
            door.send("sh -c 'echo job=$$; exec sleep 40'\r")
            door.wait_until(lambda: any(r.startswith("job=") for r in door.rows()), what="the job")
            job = int([r for r in door.rows() if r.startswith("job=")][0][4:].split()[0])
            time.sleep(0.3)
            self.close_terminal(door)
            self.assertEqual(door.wait_exit(5), 0)
            door.wait_until(lambda: not process_alive(job), what="the shell's job to end")
            caller.wait_until(lambda: caller.raw.endswith(EXIT_COLOUR), 3, what="the exit colour")


class StopFromTheBbs(harness.TestCase):
    """SIGTERM: the BBS wants its line back."""

    def setUp(self):
        self.work = harness.workdir(remote_files())

    def test_at_the_menu(self):
        door, caller = start_remote(self.work)
        with door:
            door.settle()
            door.signal(signal.SIGTERM)
            assert_ended(self, door, caller)

    def test_while_output_is_held_by_xoff(self):
        # The caller may never send XON: the stop ends the held output and
        # the exit handler's own colour does not wait for it either.
        door, caller = start_remote(self.work)
        with door:
            door.settle()
            caller.send(b"\x13")
            time.sleep(0.2)
            door.send("1")
            time.sleep(0.3)
            door.signal(signal.SIGTERM)
            assert_ended(self, door, caller, timeout=4)

    def test_while_the_caller_takes_no_output(self):
        # A caller whose terminal stopped reading: the line fills, and the
        # stop still ends the door within the moment left for output.
        listing = "".join("Line %04d of a long listing, long enough to fill the line...\r\n" % i
                          for i in range(3000))
        work = harness.workdir(remote_files(listing=listing))
        door, caller = start_remote(work)
        with door:
            door.settle()
            caller.closed = True  # its reader stops once the line is quiet
            wait_quiet(caller)
            time.sleep(0.3)
            door.send("1")
            door.send("N")
            time.sleep(1)
            self.assertIsNone(door.proc.poll())
            door.signal(signal.SIGTERM)
            self.assertEqual(door.wait_exit(5), 0)
            self.assertEqual(door.tty_settings(), door.settings_before)

    def test_during_chat(self):
        door, caller = start_remote(self.work)
        with door:
            door.key("F10")
            caller.wait_for("[ Chat Mode ]", row=11)
            door.signal(signal.SIGTERM)
            assert_ended(self, door, caller)

    def test_during_the_shell_ends_the_door_when_the_shell_returns(self):
        door, caller = start_remote(self.work, env=SHELL_ENV)
        with door:
            door.key("Alt+D")
            door.wait_for(SHELL_PROMPT)
            door.send("sleep 1; exit\r")
            time.sleep(0.2)
            door.signal(signal.SIGTERM)
            time.sleep(0.4)
            self.assertIsNone(door.proc.poll(), "the sysop's shell is not cut short")
            assert_ended(self, door, caller, timeout=6)


class PortCannotBeOpened(harness.TestCase):
    def test_each_transport_failure_is_a_start_up_report(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        busy_port = taken.getsockname()[1]
        cases = [
            ("/nonexistent/ttyS9", "Unable to open COM1 (/nonexistent/ttyS9): No such file or directory"),
            ("/dev/null", "Unable to open COM1 (/dev/null): not a terminal device"),
            ("fd:97", "Unable to open COM1 (fd:97)"),
            ("listen:%d" % busy_port, "Unable to open COM1 (listen:%d)" % busy_port),
            ("fd:x", "Unable to open COM1 (fd:x): not a number after 'fd:'"),
        ]
        work = harness.workdir(remote_files())
        try:
            for spec, report in cases:
                with self.subTest(transport=spec):
                    with Door(["door.cfg"], cwd=work, env={"BBSBOOK_COM1": spec}) as door:
                        door.wait_for(report)
                        self.assertEqual(door.wait_exit(), 0)
                        self.assertEqual(door.bells, 2)
                        self.assertEqual(door.tty_settings(), door.settings_before)
                        self.assertNotIn(TITLE, "\n".join(door.rows()))
        finally:
            taken.close()


class ListingFileGoes(harness.TestCase):
    def setUp(self):
        self.work = harness.workdir(remote_files())
        self.listing = os.path.join(self.work, "Local.dat")

    def test_missing_or_not_a_file_shows_nothing_and_the_door_goes_on(self):
        def delete():
            os.unlink(self.listing)

        def directory():
            os.unlink(self.listing)
            os.mkdir(self.listing)

        def fifo():
            os.unlink(self.listing)
            os.mkfifo(self.listing)

        for change in (delete, directory, fifo):
            with self.subTest(change=change.__name__):
                if os.path.isdir(self.listing):
                    os.rmdir(self.listing)
                elif os.path.exists(self.listing):
                    os.unlink(self.listing)
                shutil.copyfile(os.path.join(harness.SOURCE, "examples", "Local.dat"), self.listing)
                door, caller = start_remote(self.work)
                with door:
                    change()
                    caller.send("1")
                    caller.send("5")  # the next key is taken at once
                    caller.wait_for("Thank you for using Bbs Book!", row=7)
                    self.assertNotIn(PAGE_PROMPT, "\n".join(caller.rows()))
                    caller.send("Q")
                    assert_ended(self, door, caller)

    def test_deleted_or_emptied_while_its_page_prompt_waits(self):
        # An open file reads on after its name is gone; one cut short ends
        # at the next read.
        for cut in (False, True):
            with self.subTest(emptied=cut):
                shutil.copyfile(os.path.join(harness.SOURCE, "examples", "Local.dat"), self.listing)
                door, caller = start_remote(self.work)
                with door:
                    caller.send("1")
                    caller.wait_for(PAGE_PROMPT, row=23)
                    if cut:
                        os.truncate(self.listing, 0)
                    else:
                        os.unlink(self.listing)
                    caller.send("N")
                    wait_quiet(caller)
                    shown = "\n".join(caller.rows())
                    self.assertNotIn(PAGE_PROMPT, shown)
                    caller.send("Q")
                    assert_ended(self, door, caller)
                    if os.path.exists(self.listing):
                        os.unlink(self.listing)


if __name__ == "__main__":
    harness.main()
