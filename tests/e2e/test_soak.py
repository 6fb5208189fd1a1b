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
import sys
import time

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
                driver.drive(drive + 60)
                # The noise may have ended on XOFF, which holds the ending's
                # output (and so the ending itself) for the send budget.
                caller.send(b"\x11")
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
