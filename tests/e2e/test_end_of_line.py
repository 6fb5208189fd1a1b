"""How a caller's line ends. End of input is not the end of the call: the
keys that came before it act as typed and the caller still reads what the
door writes after it. A caller whose line takes no output at all is hung up
after 120 s of the door's clock. A night the clocks change does not end a
session."""

import datetime
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, SocketCaller, bbs_terminal  # noqa: E402
from remote_caller import (EXIT_COLOUR, FAKETIME_LIB, LOSS, TIME_UP, TITLE, assert_ended,  # noqa: E402
                           fast_clock, remote_files)

ABOUT_LAST = "Thank you for using Bbs Book!"
# What Q sends before the exit handler's colour: the menu's black, a clear.
QUIT_CLEAR = b"\x1b[0;30;40m\x1b[2J"


def plain_env(**extra):
    """The environment of a door started by a BBS: no port set but these."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_COM")}
    env.update(extra)
    return env


class EndOfInput(harness.TestCase):
    def setUp(self):
        self.work = harness.workdir(remote_files())

    def typed_one_at_a_time(self):
        """The caller's bytes when 5 and Q are typed, each once the screen
        before it has arrived."""
        caller = SocketCaller()
        with Door(["door.cfg"], cwd=self.work, caller=caller) as door:
            caller.wait_until(lambda: TITLE.encode() in caller.raw, 10, what="the menu")
            caller.send("5")
            caller.wait_until(lambda: ABOUT_LAST.encode() in caller.raw, 15, what="the About page")
            caller.send("Q")
            self.assertEqual(door.wait_exit(15), 0)
            caller.wait_until(lambda: caller.raw.endswith(EXIT_COLOUR), 15, what="the exit handler's colour")
            return caller.raw

    def test_keys_piped_in_act_as_typed(self):
        # printf '5Q' | BBSBOOK_COM1=stdio bbsbook door.cfg
        piped = subprocess.run([harness.BIN, "door.cfg"], cwd=self.work, input=b"5Q",
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=plain_env(BBSBOOK_COM1="stdio"), start_new_session=True, timeout=30)
        self.assertEqual(piped.returncode, 0, piped.stderr)
        out = piped.stdout
        menu, about = out.find(TITLE.encode()), out.find(ABOUT_LAST.encode())
        self.assertGreaterEqual(menu, 0, "no menu")
        self.assertGreater(about, menu, "no About page after the menu")
        self.assertTrue(out.endswith(QUIT_CLEAR + EXIT_COLOUR), out[-80:])
        self.assertNotIn(LOSS.encode(), out)
        # Byte for byte what a caller typing the same keys gets.
        self.assertEqual(out, self.typed_one_at_a_time())

    def test_caller_who_stops_sending_after_5_still_reads_the_about_page(self):
        caller = bbs_terminal(SocketCaller(rows=23))
        with Door(["door.cfg"], cwd=self.work, caller=caller) as door:
            caller.wait_for(TITLE, row=3, timeout=10)
            # The last key and the end of input arrive together, as a
            # modem's carrier drops right after the caller's last key.
            door.signal(signal.SIGSTOP)
            caller.send("5")
            caller.sock.shutdown(socket.SHUT_WR)
            door.signal(signal.SIGCONT)
            caller.wait_for(ABOUT_LAST, timeout=15)
            door.wait_for(LOSS, row=22, timeout=15)
            caller.wait_for(LOSS, timeout=15)
            self.assertGreater(caller.raw.find(LOSS.encode()), caller.raw.find(ABOUT_LAST.encode()))
            assert_ended(self, door, caller)


class StalledCaller(harness.TestCase):
    SPEED = 20  # 120 s of the door's clock in 6 s

    def test_caller_who_never_reads_is_hung_up_after_two_minutes(self):
        work = harness.workdir(remote_files())
        caller = SocketCaller()
        # Small socket buffers: the door's output backs up within a page or two.
        caller.door_sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        caller.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        caller.paused = True
        stop = threading.Event()

        def keep_typing():
            while not stop.is_set():
                try:
                    caller.send("5")
                except OSError:
                    return
                stop.wait(0.1)

        with Door(["door.cfg"], cwd=work, caller=caller, env=fast_clock(self.SPEED)) as door:
            door.wait_for(TITLE, row=3, timeout=10)
            typist = threading.Thread(target=keep_typing, daemon=True)
            typist.start()
            began = time.monotonic()
            try:
                door.wait_for(LOSS, row=22, timeout=60)
                took = time.monotonic() - began
                assert_ended(self, door)
            finally:
                stop.set()
                typist.join(2)
            # Not before the line has taken nothing for 120 s of the door's
            # clock (some of it goes to filling the buffers first).
            self.assertGreater(took * self.SPEED, 115, "cut off after %.1f s of the door's clock" % (took * self.SPEED))
            # And not much after: within 130 s, filling the buffers included.
            self.assertLess(took * self.SPEED, 130, "hung up after %.1f s of the door's clock" % (took * self.SPEED))


class ClockChange(harness.TestCase):
    SPEED = 20  # a minute of the door's clock in 3 s

    def test_session_started_at_1_59_30_on_a_daylight_saving_night_runs_on(self):
        zone = zoneinfo.ZoneInfo("America/New_York")
        nights = [
            ("the clocks go forward", datetime.datetime(2026, 3, 8, 1, 59, 30, tzinfo=zone)),
            ("the clocks go back", datetime.datetime(2026, 11, 1, 1, 59, 30, fold=0, tzinfo=zone)),
        ]
        if not os.path.exists(FAKETIME_LIB):
            raise AssertionError("libfaketime is missing (Debian package faketime)")
        for name, start in nights:
            with self.subTest(name):
                work = harness.workdir(remote_files(minutes=60))
                caller = bbs_terminal(SocketCaller(rows=23))
                offset = int(round(start.timestamp() - time.time()))
                env = {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "%+d x%d" % (offset, self.SPEED),
                       "FAKETIME_DONT_RESET": "1", "TZ": "America/New_York"}
                began = time.monotonic()
                with Door(["door.cfg"], cwd=work, caller=caller, env=env) as door:
                    caller.wait_for(TITLE, row=3, timeout=10)
                    # A minute and a half of the door's clock: past 02:00:30.
                    while (time.monotonic() - began) * self.SPEED < 90:
                        self.assertIsNone(door.proc.poll(), "the door ended")
                        time.sleep(0.2)
                    self.assertIsNone(door.proc.poll(), "the door ended")
                    screen = "\n".join(door.rows())
                    self.assertNotIn(TIME_UP, screen)
                    self.assertIn(TITLE, screen)
                    door.key("F9")
                    assert_ended(self, door)


if __name__ == "__main__":
    harness.main()
