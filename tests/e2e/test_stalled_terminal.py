"""A sysop's terminal that stops taking output (a stalled connection, a
paused terminal program) must not hold the door: the caller's session goes
on, the caller's Q and SIGTERM from the BBS end it with code 0, the exit
handler runs, and the terminal settings are put back; once the terminal
takes output again it gets the whole screen."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from remote_caller import EXIT_COLOUR, TITLE, remote_files, start_remote  # noqa: E402

ABOUT = "Thank you for using Bbs Book!"


def flood_sysop_terminal(door, caller, rounds=30):
    """Switches between two full screens, each long enough to be drawn,
    until far more output waits for the sysop's terminal, which nobody
    reads, than a pty holds."""
    door.paused = True
    for _ in range(rounds):
        for key in "5M":
            caller.send(key)
            time.sleep(0.03)
    return len(door.raw)


def caller_pages_back_and_forth(caller, rounds):
    for _ in range(rounds):
        for key, shown in (("5", ABOUT), ("M", TITLE)):
            caller.send(key)
            caller.wait_for(shown, timeout=8)
            time.sleep(0.03)  # longer than a frame: each screen is drawn


class StalledTerminal(harness.TestCase):
    def test_caller_goes_on_while_nobody_reads_the_sysop_screen(self):
        work = harness.workdir(remote_files())
        door, caller = start_remote(work)
        with door:
            door.paused = True
            caller_pages_back_and_forth(caller, 30)
            # The terminal reads again: it is brought up to date.
            door.paused = False
            caller.send("5")
            caller.wait_for(ABOUT, timeout=5)
            door.wait_for(ABOUT, timeout=10)
            caller.send("Q")
            self.assertEqual(door.wait_exit(10), 0)
            self.assertEqual(door.tty_settings(), door.settings_before)

    def test_caller_quits_while_nobody_reads_the_sysop_screen(self):
        work = harness.workdir(remote_files())
        door, caller = start_remote(work)
        with door:
            door.paused = True
            caller_pages_back_and_forth(caller, 30)
            caller.send("Q")
            try:
                code = door.proc.wait(10)
            finally:
                door.paused = False
            self.assertEqual(code, 0)
            self.assertEqual(door.tty_settings(), door.settings_before)
            caller.wait_until(lambda: caller.raw.endswith(EXIT_COLOUR), 3, what="the exit handler's colour")

    def test_sigterm_ends_the_door_while_nobody_reads_the_sysop_screen(self):
        work = harness.workdir(remote_files())
        door, caller = start_remote(work)
        with door:
            flood_sysop_terminal(door, caller)
            time.sleep(0.5)
            self.assertIsNone(door.proc.poll())
            door.signal(signal.SIGTERM)
            started = time.monotonic()
            try:
                code = door.proc.wait(10)
            finally:
                door.paused = False
            self.assertLess(time.monotonic() - started, 5)
            self.assertEqual(code, 0)
            # The last screen could not be shown on a terminal that takes
            # nothing; its settings are back all the same.
            self.assertEqual(door.tty_settings(), door.settings_before)
            caller.wait_until(lambda: caller.raw.endswith(EXIT_COLOUR), 3, what="the exit handler's colour")


if __name__ == "__main__":
    harness.main()
