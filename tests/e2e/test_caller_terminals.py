"""The caller's screen on xterm.js, for each kind of caller terminal and its
BBSBOOK_CALLER: an ANSI-BBS terminal with the default cp437, an xterm-like
terminal showing CP437 with vt, and xterm.js decoding UTF-8 with utf8,vt;
and each of the three again through auto. The caller's rows 1-23 must equal
the door window cell for cell after the title, each listing page, the
closing lines, the About page, and both halves of a chat."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door  # noqa: E402
from remote_caller import PAGE_PROMPT, TITLE, remote_files  # noqa: E402
from xterm_caller import XtermCaller, assert_same_window  # noqa: E402

# (terminal kind, its rows, the BBSBOOK_CALLER that fits it). An ANSI-BBS
# terminal has the door window's 23 rows, as in the other remote tests; the
# xterm-like ones are of the usual size.
TERMINALS = [("bbs", 23, "cp437"), ("cp437", 25, "vt"), ("utf8", 24, "utf8,vt")]


class CallerTerminals(harness.TestCase):
    def assert_same_window(self, door, caller, what):
        assert_same_window(door, caller, what)

    def session(self, kind, rows, choice):
        caller = XtermCaller(kind, rows=rows)
        door = Door(["door.cfg"], cwd=harness.workdir(remote_files()), caller=caller,
                    env={"BBSBOOK_CALLER": choice})
        with door:
            caller.wait_for(TITLE, row=3, timeout=10)
            self.assert_same_window(door, caller, "the title and menu")

            caller.send("1")
            caller.wait_for(PAGE_PROMPT, row=23)
            self.assert_same_window(door, caller, "the first listing page")
            caller.send("\r")
            caller.wait_for(PAGE_PROMPT, row=23)
            self.assert_same_window(door, caller, "the second listing page")
            caller.send("n")
            caller.wait_for("Press [Q]uit or [M]enu...", row=22)
            self.assert_same_window(door, caller, "the closing lines")

            caller.send("5")
            caller.wait_for("Thank you for using Bbs Book!", row=7)
            self.assert_same_window(door, caller, "the About page")

            door.key("F10")
            caller.wait_for("[ Chat Mode ]", row=11)
            self.assert_same_window(door, caller, "the split-screen chat")
            door.send("Hello, caller \u00e9")
            caller.wait_for("Hello, caller", row=1)
            caller.send("Hi \u00e9 sysop" + "x" * 75 + " wrapped\x7f\x7fED")
            caller.wait_for("x wrappED", row=14)
            self.assert_same_window(door, caller, "both halves of the chat")
            door.key("Esc")
            caller.wait_for("Thank you for using Bbs Book!", row=7)
            self.assert_same_window(door, caller, "the About page again after the chat")

            caller.send("Q")
            self.assertEqual(door.wait_exit(), 0)

    def test_each_terminal_with_its_choice(self):
        for kind, rows, choice in TERMINALS:
            with self.subTest(terminal=kind, choice=choice):
                self.session(kind, rows, choice)

    def test_a_caller_without_ansi_on_an_xterm_like_terminal(self):
        # No colours and no positioning: the door clears with form feeds
        # and leans on the wrap at the last column, and chat is the line
        # chat, since the terminal answers no query.
        caller = XtermCaller("cp437", rows=25, answers=False)
        door = Door(["door.cfg"], cwd=harness.workdir(remote_files(ansi=False)), caller=caller,
                    env={"BBSBOOK_CALLER": "vt"})
        with door:
            caller.wait_for(TITLE, timeout=10)
            self.assert_same_window(door, caller, "the title and menu")
            caller.send("1")
            caller.wait_for(PAGE_PROMPT)
            self.assert_same_window(door, caller, "the first listing page")
            caller.send("s")
            caller.wait_for("[M]enu...")
            self.assert_same_window(door, caller, "the closing lines")
            door.key("F10")
            caller.wait_for("Chat mode entered..........", timeout=10)
            door.send("Hello there, caller")
            caller.wait_for("Hello there, caller")
            caller.send(("word " * 20).strip() + " end\x7f\x7fND")
            caller.wait_for("word eND")
            self.assert_same_window(door, caller, "the line chat")
            door.key("Esc")
            caller.wait_for("[M]enu...", timeout=8)
            self.assert_same_window(door, caller, "the closing lines again after the chat")
            caller.send("Q")
            self.assertEqual(door.wait_exit(), 0)

    def test_each_terminal_through_auto(self):
        for kind, rows, _ in TERMINALS:
            with self.subTest(terminal=kind):
                self.session(kind, rows, "auto")


if __name__ == "__main__":
    harness.main()
