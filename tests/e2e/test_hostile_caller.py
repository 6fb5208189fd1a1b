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
ABOUT_LAST = "Thank you for using Bbs Book!"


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
                memory = door.rss_kb()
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


def watch_memory(door, seconds):
    """The door's RSS after a second's warm-up and at the end of `seconds`,
    and the CPU it used in between."""
    time.sleep(1)
    first, cpu = door.rss_kb(), door.cpu_seconds()
    time.sleep(seconds - 1)
    return first, door.rss_kb(), door.cpu_seconds() - cpu


def compressed(payload, times):
    z = zlib.compressobj(9)
    return b"".join([z.compress(payload) for _ in range(times)] + [z.flush()])


class TelnetCallerFloods(harness.TestCase):
    SECONDS = 20
    # Memory may move by allocator noise, not with the flood.
    GROWTH_KB = 4 * 1024

    def test_option_requests_and_an_unoffered_compressed_stream_leave_memory_flat(self):
        # One caller repeats IAC DO for an option the door refuses and reads
        # none of the answers; the other opens a COMPRESS2 stream the door
        # never offered, whose 256 MB of 5s, inflated, would open the About
        # page again and again. Both doors are watched side by side.
        stream = compressed(b"5" * (1 << 20), 256)
        self.assertNotIn(b"5", stream)
        self.assertNotIn(b"Q", stream.upper())
        doors = []
        for name in ("requests", "compressed"):
            caller = SocketCaller(telnet=True)
            door = Door(["door.cfg"], cwd=harness.workdir(remote_files()), caller=caller)
            doors.append((name, door, caller))
        try:
            floods = []
            for name, door, caller in doors:
                door.wait_for(TITLE, row=3, timeout=10)
                if name == "requests":
                    caller.paused = True
                    floods.append(Flood(caller.sock, bytes([IAC, DO, 200]) * 20000))
                else:
                    caller.sock.sendall(bytes([IAC, SB, COMPRESS2, IAC, SE]))
                    floods.append(Flood(caller.sock, stream))
            results = {}
            with floods[0], floods[1]:
                watchers = [threading.Thread(target=lambda n=name, d=door: results.__setitem__(
                    n, watch_memory(d, self.SECONDS))) for name, door, _ in doors]
                for w in watchers:
                    w.start()
                for w in watchers:
                    w.join()
            for name, door, caller in doors:
                first, last, cpu = results[name]
                self.assertLess(last - first, self.GROWTH_KB, "%s: RSS %d kB, then %d kB" % (name, first, last))
                if name == "requests":
                    # Nothing for the door to do: it does not spin either.
                    self.assertLess(cpu, self.SECONDS / 4, "the door kept a core busy")
                self.assertIsNone(door.proc.poll(), name)
            self.assertNotIn(ABOUT_LAST, "\n".join(doors[1][1].rows()), "the stream was inflated")
            self.assertGreater(floods[1].sent, 4 * len(stream), "the compressed stream kept coming")
        finally:
            for _, door, caller in doors:
                door.close()

    def test_a_caller_who_asks_and_never_reads_is_hung_up_after_two_minutes(self):
        # The answers wait for a line that takes nothing: after 120 s of the
        # door's clock that is a hang-up, as for the door's own output.
        speed = 20
        caller = SocketCaller(telnet=True)
        with Door(["door.cfg"], cwd=harness.workdir(remote_files()), caller=caller,
                  env=fast_clock(speed)) as door:
            door.wait_for(TITLE, row=3, timeout=10)
            caller.paused = True
            with Flood(caller.sock, bytes([IAC, DO, 200]) * 20000):
                began = time.monotonic()
                door.wait_for(LOSS, row=22, timeout=200 / speed)
                took = (time.monotonic() - began) * speed
            assert_ended(self, door)
        self.assertGreater(took, 100)
        self.assertLess(took, 135)


if __name__ == "__main__":
    harness.main()
