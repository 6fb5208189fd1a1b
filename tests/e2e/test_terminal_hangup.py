"""The sysop's terminal hangs up (its window closed, its connection dropped)
while the door waits at its menu. The door does not lead that terminal, so
no SIGHUP tells it: it must see the hang-up itself and stop watching the
dead terminal instead of waking on it for ever. A remote caller goes on
using the door and quits; a local session, with nobody left, ends by the
inactivity guard as usual. Neither burns CPU meanwhile."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, SocketCaller, bbs_terminal  # noqa: E402
from remote_caller import EXIT_COLOUR, TITLE, fast_clock, remote_files  # noqa: E402
from test_session_log import read_log  # noqa: E402

ABOUT = "Thank you for using Bbs Book!"
MENU = "Quit program, Return to BBS..."
# CPU the door may use while it waits on a hung-up terminal for WATCH
# seconds of wall time. A door that spins uses all of it; a waiting one
# next to nothing, even on a loaded machine.
WATCH = 2.0
CPU_LIMIT = 0.2


def cpu_while_waiting(door):
    before = door.cpu_seconds()
    time.sleep(WATCH)
    return door.cpu_seconds() - before


class TerminalHangsUp(harness.TestCase):
    def test_remote_caller_goes_on_and_quits(self):
        caller = bbs_terminal(SocketCaller(rows=23))
        work = harness.workdir(remote_files())
        with Door(["door.cfg"], cwd=work, caller=caller, controlling_tty=False) as door:
            caller.wait_for(TITLE, row=3, timeout=10)
            door.wait_for(TITLE, row=3, timeout=10)
            door.hang_up()
            self.assertLess(cpu_while_waiting(door), CPU_LIMIT)
            self.assertIsNone(door.proc.poll(), "the hang-up ended the caller's session")
            caller.send("5")
            caller.wait_for(ABOUT, timeout=10)
            caller.send("Q")
            self.assertEqual(door.wait_exit(10), 0)
            caller.wait_until(lambda: caller.raw.endswith(EXIT_COLOUR), 5, what="the exit handler's colour")

    def test_local_session_ends_by_inactivity(self):
        work = harness.workdir({"door.cfg": harness.door_cfg("GAP", ".")})
        log = os.path.join(work, "sessions.log")
        # Thirty times faster: the three idle minutes pass in about six
        # seconds, well after the CPU has been watched.
        env = dict(fast_clock(30), BBSBOOK_LOG=log)
        with Door(["door.cfg", "/L"], cwd=work, env=env, controlling_tty=False) as door:
            door.wait_for("Please enter your name:", timeout=10)
            door.send("Rita Okafor\r")
            door.wait_for(MENU, timeout=10)
            door.hang_up()
            self.assertLess(cpu_while_waiting(door), CPU_LIMIT)
            self.assertEqual(door.wait_exit(30), 0)
        self.assertRegex(read_log(log)[-1][1], r"^end node=1 reason=inactivity exit=0 ")


if __name__ == "__main__":
    harness.main()
