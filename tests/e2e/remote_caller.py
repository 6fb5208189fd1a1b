"""What the fault, soak and multi-node tests share: a remote door with its
caller on a socat pty pair, an ANSI-BBS caller terminal, the checks every
ending must pass, a sped-up clock for the time guards, and the sanitizer
reports of a binary built with them."""

import glob
import os
import time

import harness
from harness import Door, PtyCaller, bbs_terminal  # noqa: F401 (shared with the tests)

TITLE = "*** B O O K ***"
PAGE_PROMPT = "<S>top, <N>onstop, <ENTER> to continue"
LOSS = "Loss of Carrier Detected!  Returning to BBS!"
TIME_UP = "Sorry, your time has expired!"
IDLE = "Keyboard input time has expired!"
# What the exit handler sends the caller: light grey on black.
EXIT_COLOUR = b"\x1b[0;37;40m"

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"


def remote_files(minutes=60, ansi=True, listing=None):
    """A work directory for a remote logon on COM1 at 38400 bit/s."""
    return {
        "door.cfg": harness.door_cfg("GAP", "."),
        "DOOR.SYS": harness.door_sys(com=1, baud=38400, minutes=minutes, ansi=ansi),
        "Local.dat": listing if listing is not None else harness.example("Local.dat"),
    }


def fast_clock(speed=60):
    """Environment that runs the door's clocks `speed` times faster, so the
    minute-long guards can be reached in seconds."""
    if not os.path.exists(FAKETIME_LIB):
        raise AssertionError("libfaketime is missing (Debian package faketime)")
    return {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "+0 x%d" % speed, "FAKETIME_DONT_RESET": "1"}


class Sanitizers:
    """Sends the reports of a binary built with ASan/UBSan to files, so a
    test can fail on them; harmless for a binary built without."""

    def __init__(self):
        self.dir = harness.workdir()

    def env(self):
        base = os.path.join(self.dir, "report")
        return {
            "ASAN_OPTIONS": "detect_leaks=1:log_path=%s.asan:abort_on_error=0" % base,
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:log_path=%s.ubsan" % base,
        }

    def reports(self):
        text = []
        for path in sorted(glob.glob(os.path.join(self.dir, "report*"))):
            with open(path, errors="replace") as f:
                text.append(path + ":\n" + f.read())
        return "\n".join(text)


def start_remote(work, env=None, caller=None, rows=23, title_row=3):
    """The door on a pty pair, its caller's screen showing the title (on
    any row when title_row is None: a caller without ANSI gets no
    positioning)."""
    caller = caller or bbs_terminal(PtyCaller(rows=rows))
    door = Door(["door.cfg"], cwd=work, caller=caller, env=env)
    caller.wait_for(TITLE, row=title_row, timeout=10)
    return door, caller


def same_window(door, caller):
    return caller.screen.display[:23] == door.screen.display[:23]


def assert_same_window(test, door, caller, timeout=5):
    """The caller's screen is the door window, characters and colours."""
    door.settle()
    try:
        caller.wait_until(lambda: same_window(door, caller), timeout,
                          what="the caller's screen to match the door window")
    except AssertionError:
        caller.keep_for_a_look()
        raise
    for row in range(1, 24):
        for col in range(1, 81):
            if caller.char_at(col, row).data != " ":
                test.assertEqual(caller.colours_at(col, row), door.colours_at(col, row), (col, row))


def assert_ended(test, door, caller=None, code=0, colour_sent=True, timeout=8):
    """What every ending leaves: the exit code, the terminal as it was, the
    status rows cleared, and the caller's last bytes the exit handler's
    colour, sent once. (DTR cannot be seen on a pty; a pty has no modem
    lines.)"""
    test.assertEqual(door.wait_exit(timeout), code)
    test.assertEqual(door.tty_settings(), door.settings_before)
    test.assertEqual(door.row(24).strip() + door.row(25).strip(), "")
    if caller is not None and colour_sent:
        caller.wait_until(lambda: caller.raw.endswith(EXIT_COLOUR), 3, what="the exit handler's colour")
        test.assertFalse(caller.raw.endswith(EXIT_COLOUR * 2), "the exit handler ran once")


def wait_quiet(side, quiet=0.2, timeout=10):
    """Until a side has received nothing for `quiet` seconds."""
    deadline = time.monotonic() + timeout
    last = -1
    while time.monotonic() < deadline:
        size = len(side.raw)
        if size == last:
            return
        last = size
        time.sleep(quiet)
    raise AssertionError("%s never went quiet" % side.name)
