"""A door that waits for its caller does nothing meanwhile: at its menu, on
a socket or a pty, it neither reads nor writes while nothing comes (its
once-a-second wake-up included), and still answers the next key."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, PtyCaller, SocketCaller, bbs_terminal  # noqa: E402
from remote_caller import TITLE, remote_files  # noqa: E402

ABOUT = "Thank you for using Bbs Book!"
# Long enough for two or three of the door's wake-ups.
WATCH = 2.5


class IdleDoor(harness.TestCase):
    def check_idle(self, caller):
        with Door(["door.cfg"], cwd=harness.workdir(remote_files()), caller=caller) as door:
            caller.wait_for(TITLE, row=3, timeout=10)
            door.wait_for(TITLE, row=3, timeout=10)
            door.settle()
            reads, writes = door.io_calls()
            time.sleep(WATCH)
            now_reads, now_writes = door.io_calls()
            self.assertEqual(now_reads - reads, 0, "reads while nothing came")
            # The status line may show a new minute.
            self.assertLessEqual(now_writes - writes, 1, "writes while nothing came")
            caller.send("5")
            caller.wait_for(ABOUT, timeout=10)
            caller.send("Q")
            self.assertEqual(door.wait_exit(10), 0)

    def test_socket_caller(self):
        self.check_idle(bbs_terminal(SocketCaller(rows=23)))

    def test_pty_caller(self):
        self.check_idle(bbs_terminal(PtyCaller(rows=23)))


if __name__ == "__main__":
    harness.main()
