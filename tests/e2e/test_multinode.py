"""Twenty doors at once on one machine, one per node, each with its own
caller on its own pty pair: every caller drives its own door to its own
screen, every sysop screen shows its own caller, and twenty doors idling
at the menu together cost under a fifth of one core."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, PtyCaller  # noqa: E402
from remote_caller import (PAGE_PROMPT, TITLE, assert_ended, assert_same_window,  # noqa: E402
                           bbs_terminal)

NODES = 20
IDLE_SECONDS = 3.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# What each node's caller asks for, and a line of the screen it leads to.
PATHS = [("5", "Thank you for using Bbs Book!", 7), ("1", PAGE_PROMPT, 23)]


def cpu_ticks(pid):
    """User and system time of a process, all its threads, in clock ticks."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


class MultiNode(harness.TestCase):
    def test_twenty_doors_are_independent_and_idle_cheaply(self):
        nodes = []
        try:
            for n in range(1, NODES + 1):
                name = "Caller %02d" % n
                work = harness.workdir({
                    "door.cfg": harness.door_cfg("GAP", "."),
                    "DOOR.SYS": harness.door_sys(name=name, com=1, baud=38400, node=n,
                                                 minutes=30 + n),
                    "Local.dat": harness.example("Local.dat"),
                })
                caller = bbs_terminal(PtyCaller(rows=23))
                nodes.append((name, n, Door(["door.cfg"], cwd=work, caller=caller), caller))
            for name, n, door, caller in nodes:
                caller.wait_for(TITLE, row=3, timeout=15)
                door.wait_for(name, row=24)
                door.wait_for("Time Left : %d" % (30 + n), row=25)

            # Twenty doors waiting at their menus.
            for _, _, door, _ in nodes:
                door.settle()
            before = [cpu_ticks(door.proc.pid) for _, _, door, _ in nodes]
            start = time.monotonic()
            time.sleep(IDLE_SECONDS)
            used = sum(cpu_ticks(door.proc.pid) for _, _, door, _ in nodes) - sum(before)
            share = used / CLOCK_TICKS / (time.monotonic() - start)
            print("\n%d idle doors: %.1f%% of one core" % (NODES, share * 100), file=sys.stderr)
            self.assertLess(share, 0.20)

            # Each caller takes its own path; no door sees another's keys.
            for name, n, door, caller in nodes:
                caller.send(PATHS[n % 2][0])
            for name, n, door, caller in nodes:
                key, text, row = PATHS[n % 2]
                caller.wait_for(text, row=row, timeout=10)
                assert_same_window(self, door, caller)
                other = PATHS[(n + 1) % 2][1]
                self.assertNotIn(other, "\n".join(caller.rows()))
                self.assertIn(name, door.row(24))
            for name, n, door, caller in nodes:
                if n % 2:
                    caller.send("S")
                caller.send("Q")
            for name, n, door, caller in nodes:
                assert_ended(self, door, caller, timeout=10)
        finally:
            for _, _, door, _ in nodes:
                door.close()


if __name__ == "__main__":
    harness.main()
