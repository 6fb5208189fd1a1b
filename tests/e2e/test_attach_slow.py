"""A watcher whose terminal stops taking output (its pty not read for 15 s)
never holds up the caller's answers, and is dropped after ten seconds of
taking nothing; its terminal is given back when it reads again."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door  # noqa: E402
from remote_caller import TITLE, bbs_terminal  # noqa: E402
from test_attach import NODE, STATUS_LEFT, DaemonDoor, wait_for_path  # noqa: E402
from test_door32 import HandedOver  # noqa: E402

ABOUT = "Thank you for using Bbs Book!"
# Far more than the door takes for an answer, far less than a write that
# waited for the stalled terminal (the door's own console gives one up
# after two seconds).
ANSWER_LIMIT_S = 1.0


class StalledWatcherTest(harness.TestCase):
    def test_a_watcher_that_stops_reading_never_delays_the_caller_and_is_dropped(self):
        work = harness.workdir({
            "door.cfg": harness.door_cfg("DOOR32", "/nonexistent"),
            "node2/.keep": "",
            "Local.dat": harness.example("Local.dat"),
        })
        consoles = os.path.join(work, "consoles")
        os.mkdir(consoles, 0o700)
        caller = bbs_terminal(HandedOver(rows=23))
        door = DaemonDoor(work, consoles, caller)
        self.addCleanup(door.close)
        self.addCleanup(caller.close)
        caller.wait_for(TITLE, row=3)
        wait_for_path(door.socket)
        watcher = Door(["attach", str(NODE)], cwd=work, env={"BBSBOOK_CONSOLE": consoles})
        self.addCleanup(watcher.close)
        watcher.wait_for(STATUS_LEFT, row=25)
        watcher.paused = True
        slowest = 0.0
        start = time.monotonic()
        while time.monotonic() - start < 15:
            for key, shown, row in (("5", ABOUT, 7), ("M", TITLE, 3)):
                sent = time.monotonic()
                caller.send(key)
                caller.wait_for(shown, row=row, timeout=5)
                slowest = max(slowest, time.monotonic() - sent)
        self.assertLess(slowest, ANSWER_LIMIT_S)
        self.assertIn("console-detach node=2 uid=0 reason=not-reading", door.log_text())
        watcher.paused = False
        self.assertEqual(watcher.wait_exit(), 0)
        watcher.wait_for("detached from node 2 (not-reading)")
        self.assertEqual(watcher.tty_settings(), watcher.settings_before)
        again = Door(["attach", str(NODE)], cwd=work, env={"BBSBOOK_CONSOLE": consoles})
        self.addCleanup(again.close)
        again.wait_for(STATUS_LEFT, row=25)


if __name__ == "__main__":
    harness.main()
