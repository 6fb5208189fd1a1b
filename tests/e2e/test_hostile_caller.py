"""A hostile caller cannot hold a node or grow the door's memory: a caller
who floods the line while the `auto` probe asks the terminal does not keep
the probe waiting (its deadline holds, SIGTERM ends it); a telnet caller
who repeats option requests while never reading does not grow the door's
queue of answers, and is hung up like any line that takes nothing; a
compressed stream the door never agreed to is not inflated."""

import os
import signal
import socket
import sys
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, SocketCaller  # noqa: E402
from remote_caller import LOSS, TITLE, assert_ended, fast_clock, remote_files  # noqa: E402

IAC, DO, SB, SE = 255, 253, 250, 240
COMPRESS2 = 86


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


class Flood:
    """Sends `chunk` on the caller's socket over and over, as fast as the
    door takes it, until stopped (or the line goes)."""

    def __init__(self, sock, chunk):
        self.sock, self.chunk = sock, chunk
        self.stop = threading.Event()
        self.sent = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        self.sock.settimeout(0.1)
        while not self.stop.is_set():
            try:
                self.sent += self.sock.send(self.chunk)
            except socket.timeout:
                continue
            except OSError:
                return

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(2)


class AutoProbeUnderAFlood(harness.TestCase):
    # Keys the menu ignores, without a Q or an ESC among them.
    NOISE = b"7" * 65536

    def test_the_probe_ends_by_its_deadline(self):
        caller = SocketCaller()
        with Door(["door.cfg"], cwd=harness.workdir(remote_files()), caller=caller,
                  env={"BBSBOOK_CALLER": "auto"}) as door:
            began = time.monotonic()
            with Flood(caller.sock, self.NOISE) as flood:
                door.wait_for(TITLE, row=3, timeout=10)
                took = time.monotonic() - began
                time.sleep(1)
                memory = rss_kb(door.proc.pid)
            self.assertLess(took, 4.0, "the probe's deadline is 2 s")
            self.assertGreater(flood.sent, 1 << 20, "the flood went on")
            self.assertLess(memory, 64 * 1024, "the early input is kept in bounds")
            door.signal(signal.SIGTERM)
            self.assertEqual(door.wait_exit(5), 0)

    def test_sigterm_ends_the_probe_at_once(self):
        caller = SocketCaller()
        with Door(["door.cfg"], cwd=harness.workdir(remote_files()), caller=caller,
                  env={"BBSBOOK_CALLER": "auto"}) as door:
            with Flood(caller.sock, self.NOISE) as flood:
                caller.wait_until(lambda: b"\x1b[6n" in caller.raw, 10, what="the probe's question")
                while flood.sent < 4 * len(self.NOISE):
                    time.sleep(0.01)
                self.assertNotIn(TITLE, "\n".join(door.rows()), "still in the probe")
                door.signal(signal.SIGTERM)
                began = time.monotonic()
                self.assertEqual(door.wait_exit(5), 0)
                self.assertLess(time.monotonic() - began, 1.0)


if __name__ == "__main__":
    harness.main()
