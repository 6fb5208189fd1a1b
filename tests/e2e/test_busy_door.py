"""A door whose caller keeps it busy: under a flood of keys it costs no more
than one core and the sysop's F9, SIGTERM and the time limit still end it
at once; a key typed while a long page is on its way is answered after the
page."""

import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, SocketCaller, bbs_terminal, key  # noqa: E402
from remote_caller import PAGE_PROMPT, TIME_UP, TITLE, fast_clock, remote_files  # noqa: E402

# Writes keys the menu ignores into descriptor argv[1] for argv[2] seconds,
# as fast as the door takes them.
FLOODER = """
import os, sys, time
fd, end = int(sys.argv[1]), time.monotonic() + float(sys.argv[2])
keys = b"x" * 65536
try:
    while time.monotonic() < end:
        os.write(fd, keys)
except OSError:
    pass
"""
# How soon an ending asked for during the flood has to come.
AT_ONCE = 2.0


def flood(caller, seconds):
    fd = caller.sock.fileno()
    return subprocess.Popen([sys.executable, "-c", FLOODER, str(fd), str(seconds)], pass_fds=(fd,))


class KeyFlood(harness.TestCase):
    def start(self, minutes=60, env=None):
        caller = bbs_terminal(SocketCaller(rows=23))
        door = Door(["door.cfg"], cwd=harness.workdir(remote_files(minutes=minutes)), caller=caller, env=env)
        caller.wait_for(TITLE, row=3, timeout=10)
        return door, caller

    def ends_at_once(self, door, flooder):
        began = time.monotonic()
        self.assertEqual(door.wait_exit(AT_ONCE + 3), 0)
        self.assertLess(time.monotonic() - began, AT_ONCE)
        flooder.kill()
        flooder.wait()

    def test_ten_seconds_of_keys_take_at_most_one_core_and_f9_still_ends_the_door(self):
        door, caller = self.start()
        with door:
            flooder = flood(caller, 15)
            cpu, began = door.cpu_seconds(), time.monotonic()
            time.sleep(10)
            used = (door.cpu_seconds() - cpu) / (time.monotonic() - began)
            self.assertLessEqual(used, 1.05, "cores used under the flood")
            self.assertIsNone(flooder.poll(), "the flood went on all the while")
            door.send(key("F9"))
            self.ends_at_once(door, flooder)

    def test_sigterm_ends_the_door_during_a_flood(self):
        door, caller = self.start()
        with door:
            flooder = flood(caller, 10)
            time.sleep(1)
            door.signal(signal.SIGTERM)
            self.ends_at_once(door, flooder)

    def test_time_limit_ends_the_door_during_a_flood(self):
        # One minute left, the door's clock 30 times as fast: up in 2 s.
        door, caller = self.start(minutes=1, env=fast_clock(30))
        with door:
            flooder = flood(caller, 10)
            door.wait_for(TIME_UP, row=22, timeout=5)
            self.ends_at_once(door, flooder)


class LongPage(harness.TestCase):
    def test_key_typed_while_a_page_is_on_its_way_is_answered_after_it(self):
        # Longer than the UART's buffer, on a line with small buffers: the
        # door is still sending it when the key comes.
        listing = "".join("Listing line %04d of a long page\r\n" % n for n in range(1, 2001))
        caller = bbs_terminal(SocketCaller(rows=23))
        caller.door_sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        caller.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        work = harness.workdir(remote_files(listing=listing))
        with Door(["door.cfg"], cwd=work, caller=caller) as door:
            caller.wait_for(TITLE, row=3, timeout=10)
            caller.send("1")
            caller.wait_for(PAGE_PROMPT, row=23, timeout=10)
            # Nonstop: the rest of the listing goes out at once, while the
            # caller stops reading it for a moment; meanwhile it types M.
            caller.paused = True
            caller.send("N")
            time.sleep(0.3)
            caller.send("M")
            caller.paused = False
            caller.wait_until(lambda: b"line 2000" in caller.raw, 10, what="the end of the listing")
            caller.wait_for(TITLE, row=3, timeout=10)
            self.assertGreater(caller.raw.rfind(TITLE.encode()), caller.raw.find(b"line 2000"),
                               "the menu comes after the page")
            caller.send("Q")
            self.assertEqual(door.wait_exit(10), 0)


if __name__ == "__main__":
    harness.main()
