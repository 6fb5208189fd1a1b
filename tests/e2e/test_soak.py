"""Soak: remote doors driven by a scripted caller sending random menu and
prompt keys, line noise and long bursts (far beyond the 1024-byte receive
ring), with the sysop pressing keys now and then; the caller is on a pty
pair and on a telnet socket (noise there holds telnet commands) in turn. Each door is then ended
by one of the endings in turn (Q, carrier loss, the time limit,
inactivity) and must take exactly that ending: no crash, no hang, and, for
a binary built with AddressSanitizer and UBSan, no report and no leak.

BBSBOOK_SOAK_BIN picks the binary (default: BBSBOOK_BIN, so the sanitizer
build can be soaked apart from the normal one); BBSBOOK_SOAK_SECONDS the
total length (default 16); BBSBOOK_SOAK_SEED the random seed (printed)."""

import os
import random
import socket
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import PtyCaller, SocketCaller  # noqa: E402
from remote_caller import (IDLE, LOSS, PAGE_PROMPT, TIME_UP, TITLE, Sanitizers,  # noqa: E402
                           assert_ended, assert_same_window, bbs_terminal, fast_clock, remote_files,
                           start_remote, wait_quiet)

SECONDS = float(os.environ.get("BBSBOOK_SOAK_SECONDS") or 16)
SEED = int(os.environ.get("BBSBOOK_SOAK_SEED") or time.time_ns() % 100000)
PLAIN_BIN = harness.BIN
if os.environ.get("BBSBOOK_SOAK_BIN"):
    harness.BIN = os.path.abspath(os.environ["BBSBOOK_SOAK_BIN"])
SOAK_BIN = harness.BIN
harness.HARD_TIMEOUT = int(SECONDS) + 180

ENDINGS = ("quit", "carrier", "time limit", "inactivity")
# Keys the caller may type: menu and page-prompt keys. Q ends the door, so
# it comes only when the ending asks for it; the noise never holds it.
MENU_KEYS = "12345MmSsNn\r "
NOISE = bytes(b for b in range(256) if b not in b"Qq")
SYSOP_KEYS = ("Home", "F7", "F8", "Up")  # status-line keys, none that ends or leaves the door


class Driver:
    """The scripted caller and sysop of one door."""

    def __init__(self, rng, door, caller, sysop_keys):
        self.rng, self.door, self.caller = rng, door, caller
        self.sysop_keys = sysop_keys
        self.sent = 0
        self.chat_until = None  # while the sysop chats: when he ends it

    def chat_turn(self):
        """Now and then the sysop opens chat; the noise then goes through
        the chat's halves, word wrap and the local ANSI interpreter."""
        now = time.monotonic()
        if self.chat_until is None and self.rng.random() < 0.01 and self.running():
            self.door.key("F10")
            self.chat_until = now + self.rng.uniform(0.5, 2.0)
        elif self.chat_until is not None and now > self.chat_until:
            self.end_chat()

    def end_chat(self):
        # Keys typed after the door has ended would be echoed by the
        # terminal itself, now back in its normal mode.
        if self.chat_until is not None and self.running():
            self.door.key("Esc")
        self.chat_until = None

    def running(self):
        """The door is running and has not begun to end."""
        return self.door.proc.poll() is None and TIME_UP not in self.door.row(22)

    def step(self):
        self.chat_turn()
        r = self.rng.random()
        if r < 0.45:
            data = self.rng.choice(MENU_KEYS).encode()
        elif r < 0.80:
            data = bytes(self.rng.choice(NOISE) for _ in range(self.rng.randint(1, 64)))
        elif r < 0.88:
            # A burst longer than the receive ring, at once.
            data = bytes(self.rng.choice(NOISE) for _ in range(self.rng.randint(1100, 6000)))
        elif r < 0.93 and self.sysop_keys:
            self.door.key(self.rng.choice(self.sysop_keys))
            data = b""
        else:
            data = b"\x13" if self.rng.random() < 0.5 else b"\x11"  # XOFF / XON
        if data:
            self.caller.send(data)
            self.sent += len(data)
        time.sleep(self.rng.random() * 0.03)

    def drive(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.running():
            self.step()
        self.end_chat()

    def back_to_the_menu(self):
        """Whatever the noise left the door doing (a held line, a listing
        at its prompt), stop it and show the menu."""
        self.caller.send(b"\x11")
        if getattr(self.caller, "telnet", False):
            # The noise may have opened a telnet subnegotiation (IAC SB),
            # in which every later byte is the option's data until IAC SE;
            # the XON after it releases output the noise held.
            self.caller.send(b"\xff\xf0\x11")
        wait_quiet(self.caller, quiet=0.3, timeout=30)
        for _ in range(3):
            self.caller.send("S")
            wait_quiet(self.caller, quiet=0.2, timeout=30)
        # Chat echoes the caller's noise, control sequences and all, back to
        # the caller's own terminal.
        self.caller.reset_terminal()
        self.caller.send("M")
        self.caller.wait_for(TITLE, row=3, timeout=10)


class Soak(harness.TestCase):
    def test_random_input_then_each_ending(self):
        rng = random.Random(SEED)
        print("\nsoak: %s, %.0f s, seed %d" % (harness.BIN, SECONDS, SEED), file=sys.stderr)
        drive = max(2.0, min(12.0, SECONDS / len(ENDINGS) - 3))
        start = time.monotonic()
        rounds = 0
        sent = 0
        while rounds < len(ENDINGS) or time.monotonic() - start < SECONDS:
            ending = ENDINGS[rounds % len(ENDINGS)]
            telnet = rounds % 2 == 1
            with self.subTest(round=rounds, ending=ending, telnet=telnet):
                sent += self.one_door(rng, ending, drive, telnet)
            rounds += 1
        print("soak: %d doors, %d bytes of caller input" % (rounds, sent), file=sys.stderr)

    def one_door(self, rng, ending, drive, telnet):
        sanitizers = Sanitizers()
        env = sanitizers.env()
        minutes = 60
        # libfaketime and AddressSanitizer both set themselves up on the
        # first clock read, and together they deadlock there; the rounds
        # that need the fast clock run the plain build.
        harness.BIN = SOAK_BIN
        if ending in ("time limit", "inactivity"):
            env.update(fast_clock())  # a minute is a second
            harness.BIN = PLAIN_BIN
            minutes = max(2, int(drive) + 1) if ending == "time limit" else 600
        work = harness.workdir(remote_files(minutes=minutes))
        caller = bbs_terminal(SocketCaller(telnet=True, rows=23) if telnet else PtyCaller(rows=23))
        door, caller = start_remote(work, env=env, caller=caller)
        with door:
            # F7 would push the time limit away.
            driver = Driver(rng, door, caller, () if ending == "time limit" else SYSOP_KEYS)
            if ending == "time limit":
                # Noise until shortly before the limit, then an XON: the
                # ending's message and the exit handler's colour are not
                # held back (held, they would be dropped after a moment).
                # The caller then takes what the noise left on its way
                # before the limit strikes: at the end the door gives up a
                # line that takes nothing for two seconds of its clock,
                # which the fast clock makes a few hundredths of a second,
                # shorter than a loaded machine may keep the caller's
                # reader off the processor.
                driver.drive(max(1.0, minutes - 3.0))
                caller.send(b"\x11")
                wait_quiet(caller, quiet=0.3, timeout=30)
                door.wait_for(TIME_UP, row=22, timeout=10)
                assert_ended(self, door, caller)
            else:
                driver.drive(drive)
                self.assertIsNone(door.proc.poll(), "the door ended on its own under noise")
                driver.back_to_the_menu()
                if ending != "inactivity":
                    assert_same_window(self, door, caller)
                self.end_by(ending, door, caller)
        self.assertEqual(sanitizers.reports(), "")
        return driver.sent

    def end_by(self, ending, door, caller):
        if ending == "quit":
            caller.send("Q")
            assert_ended(self, door, caller)
            self.assertNotIn(LOSS, "\n".join(door.rows()))
        elif ending == "carrier":
            caller.hangup()  # noticed while the door waits at its menu
            door.wait_for(LOSS, row=22)
            assert_ended(self, door)
        else:
            door.wait_for(IDLE, row=22, timeout=15)
            self.assertNotIn(PAGE_PROMPT, door.row(23))
            assert_ended(self, door, caller)


def negotiation_noise(rng, n):
    """n bytes of telnet commands as a hostile caller sends them: option
    requests without end, subnegotiations of any option (COMPRESS2's among
    them, with a compressed stream after it), some never ended."""
    out = bytearray()
    while len(out) < n:
        r = rng.random()
        if r < 0.6:
            out += bytes([255, rng.choice((251, 252, 253, 254)), rng.randrange(256)])
        elif r < 0.8:
            out += bytes([255, 250, rng.randrange(256)]) + bytes(rng.randrange(256) for _ in range(rng.randint(0, 40)))
            if rng.random() < 0.8:
                out += bytes([255, 240])
        else:
            out += bytes([255, 250, 86, 255, 240]) + COMPRESSED_KEYS
    # What the door reads as keys (a subnegotiation ended early, the stream
    # read as it is) never quits.
    return bytes(b for b in out if b not in b"Qq")


# 5 MB of 5s, compressed: the About page again and again, were it inflated.
COMPRESSED_KEYS = zlib.compress(b"5" * (5 << 20), 9)


class HostileCaller(harness.TestCase):
    """Callers who try to hold the node or grow the door: negotiation
    floods while reading nothing, XOFF without XON, hang-ups at random
    points. Each door must end as it should, with no sanitizer report, and
    a flood must leave memory flat."""

    FLOOD_SECONDS = 4
    GROWTH_KB = 4 * 1024

    def setUp(self):
        self.rng = random.Random(SEED + 1)
        harness.BIN = SOAK_BIN

    def tearDown(self):
        harness.BIN = SOAK_BIN

    def remote_door(self, caller, env=None):
        self.sanitizers = Sanitizers()
        work = harness.workdir(remote_files())
        return start_remote(work, env=dict(self.sanitizers.env(), **(env or {})), caller=bbs_terminal(caller))

    def test_negotiation_flood_without_reading(self):
        door, caller = self.remote_door(SocketCaller(telnet=True, rows=23))
        with door:
            caller.paused = True
            caller.sock.settimeout(0.2)
            noise = negotiation_noise(self.rng, 1 << 20)
            end = time.monotonic() + self.FLOOD_SECONDS
            first = None
            while time.monotonic() < end:
                try:
                    caller.sock.send(noise[self.rng.randrange(len(noise) - 65536):][:65536])
                except socket.timeout:
                    pass
                if first is None and time.monotonic() > end - self.FLOOD_SECONDS + 1:
                    first = door.rss_kb()
            last = door.rss_kb()
            self.assertLess(last - first, self.GROWTH_KB, "RSS %d kB, then %d kB" % (first, last))
            caller.hangup()
            door.wait_for(LOSS, row=22)
            assert_ended(self, door)
        self.assertEqual(self.sanitizers.reports(), "")

    def test_xoff_without_xon(self):
        # Output held for good: a hang-up ends the hold and the session; an
        # idle caller is ended by the inactivity guard, hold or no hold.
        for ending in ("hang-up", "inactivity"):
            with self.subTest(ending):
                env = None
                if ending == "inactivity":
                    env = fast_clock()  # libfaketime and ASan do not mix
                    harness.BIN = PLAIN_BIN
                door, caller = self.remote_door(PtyCaller(rows=23), env)
                with door:
                    caller.send(b"\x13")
                    time.sleep(0.2)
                    door.send("1")  # the listing, held from its first byte
                    if ending == "hang-up":
                        time.sleep(self.rng.uniform(0.2, 1.5))
                        caller.hangup()
                        door.wait_for(LOSS, row=22, timeout=10)
                    else:
                        door.wait_for(IDLE, row=22, timeout=15)
                    assert_ended(self, door)
                harness.BIN = SOAK_BIN
                self.assertEqual(self.sanitizers.reports(), "")

    def test_hang_ups_at_random_points(self):
        for round in range(4):
            telnet = round % 2 == 1
            with self.subTest(round=round, telnet=telnet):
                door, caller = self.remote_door(SocketCaller(telnet=True, rows=23) if telnet else PtyCaller(rows=23))
                with door:
                    driver = Driver(self.rng, door, caller, SYSOP_KEYS)
                    driver.drive(self.rng.uniform(0.3, 3.0))
                    caller.hangup()
                    # At the menu, a page, a held line or in chat: the
                    # door ends by itself (the line chat without a message).
                    assert_ended(self, door, timeout=10)
                self.assertEqual(self.sanitizers.reports(), "")


class UnknownTerminal(harness.TestCase):
    def test_a_terminal_type_of_3000_characters_is_named_cut_short(self):
        # terminfo knows no such type: the door says so on standard error,
        # naming the type's first 64 characters, and runs the caller's
        # session without the sysop's screen.
        term = "t" * 3000
        sanitizers = Sanitizers()
        env = dict(sanitizers.env(), TERM=term)
        caller = bbs_terminal(PtyCaller(rows=23))
        door = harness.Door(["door.cfg"], cwd=harness.workdir(remote_files()), caller=caller, env=env,
                            stderr="pipe")
        with door:
            caller.wait_for(TITLE, row=3, timeout=20)
            caller.send("Q")
            self.assertEqual(door.wait_exit(20), 0)
        note = "Local screen off: the terminal type '%s...' cannot be drawn on.\r\n" % term[:64]
        self.assertEqual(door.stderr_text(), note)
        self.assertEqual(sanitizers.reports(), "")


if __name__ == "__main__":
    harness.main()
