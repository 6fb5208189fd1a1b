"""The sysop's keys on the real program, with a caller on a socat pty pair:
the status line keys, the drop to the shell and back, chat and back, and
F9. Both sides' screens come from pyte."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import bbs_terminal, Door, PtyCaller  # noqa: E402

TITLE = "*** B O O K ***"
SHELL_PROMPT = "sysop-shell$ "


class SysopKeysTest(harness.TestCase):
    def setUp(self):
        self.work = harness.workdir({
            "door.cfg": harness.door_cfg("GAP", "."),
            "DOOR.SYS": harness.door_sys(com=1, baud=38400, minutes=60),
            "Local.dat": harness.example("Local.dat"),
        })
        # The caller's terminal has the door window's 23 rows.
        self.caller = bbs_terminal(PtyCaller(rows=23))
        self.door = Door(["door.cfg"], cwd=self.work, caller=self.caller,
                         env={"COMSPEC": "/bin/sh", "PS1": SHELL_PROMPT})
        self.caller.wait_for(TITLE, row=3)
        self.door.settle()

    def tearDown(self):
        self.door.close()

    def snapshot(self):
        self.door.settle()
        return self.door.rows(), [[self.door.colours_at(c, r) for c in range(1, 81)] for r in range(1, 24)]

    def assert_door_window_back(self, before):
        """Rows 1-22 and 78 cells of row 23 as they were, on both sides."""
        rows, colours = before

        def window_back():
            now = self.door.rows()
            return now[:22] == rows[:22] and now[22][:78] == rows[22][:78]
        self.door.wait_until(window_back, what="the door window as before")
        self.assertEqual(self.door.rows()[23:], rows[23:])  # the status line
        for r in range(1, 23):
            for c in range(1, 81):
                if rows[r - 1][c - 1] != " ":
                    self.assertEqual(self.door.colours_at(c, r), colours[r - 1][c - 1], (c, r))
        self.caller.wait_until(lambda: self.caller.screen.display[:22] == rows[:22],
                               what="the caller's screen as the door window")
        for r in range(1, 23):
            for c in range(1, 81):
                if rows[r - 1][c - 1] != " ":
                    self.assertEqual(self.caller.colours_at(c, r), colours[r - 1][c - 1], (c, r))

    def test_status_line_keys_and_f9(self):
        door = self.door
        door.key("Home")
        door.wait_for("[F6] Take 5 Minutes", row=24)
        door.wait_for("[F10] Chat Mode", row=25)
        door.key("Home")
        door.wait_for("[HOME] For Help", row=25)
        self.assertNotIn("[F6]", door.row(24))
        door.key("F6")
        door.wait_for("Time Left : 55", row=25)
        door.key("F7")
        door.key("F7")
        door.wait_for("Time Left : 65", row=25)
        self.assertNotIn("Time Left", "\n".join(self.caller.rows()))
        door.key("F9")
        self.assertEqual(door.wait_exit(), 0)

    def test_drop_to_the_shell_and_back(self):
        door, caller = self.door, self.caller
        before = self.snapshot()
        door.key("Alt+D")
        caller.wait_for("Your sysop has dropped to DOS.....")
        door.wait_for(SHELL_PROMPT)
        # The shell has the whole terminal: no status row is left under it.
        door.settle()
        self.assertEqual(door.row(24).strip() + door.row(25).strip(), "")
        door.send("exit\r")
        self.assert_door_window_back(before)

        # What the caller types while the sysop is in the shell waits for
        # the door.
        door.key("Alt+D")
        door.wait_for(SHELL_PROMPT)
        caller.send("5")
        door.send("exit\r")
        caller.wait_for("Thank you for using Bbs Book!")
        door.wait_for("Thank you for using Bbs Book!")
        door.key("F9")
        self.assertEqual(door.wait_exit(), 0)

    def test_chat_and_back(self):
        door, caller = self.door, self.caller
        before = self.snapshot()
        door.key("F10")
        for side in (door, caller):
            side.wait_for("[ Chat Mode ]", row=11)
        door.send("Hello from the sysop")
        caller.wait_for("Hello from the sysop", row=1)
        caller.send("Hi, I am the caller")
        door.wait_for("Hi, I am the caller", row=12)
        for side in (door, caller):
            side.wait_for("Hello from the sysop", row=1)
            side.wait_for("Hi, I am the caller", row=12)
            self.assertEqual(side.colours_at(1, 1), (15, 0))
            self.assertEqual(side.colours_at(1, 12), (11, 0))
            self.assertEqual(side.colours_at(34, 11), (10, 0))
            self.assertEqual(side.colours_at(1, 11), (14, 0))
        caller.send("\x1b")  # the caller's ESC does not end the chat
        door.send("!")
        door.wait_for("Hello from the sysop!", row=1)
        door.key("Esc")
        self.assert_door_window_back(before)
        door.key("F9")
        self.assertEqual(door.wait_exit(), 0)


class ShellFromADeepDirectory(harness.TestCase):
    def test_a_start_directory_longer_than_a_dos_string_is_entered_again(self):
        work = harness.workdir()
        deep = work
        while len(deep) < 300:
            deep = os.path.join(deep, "n" * 60)
        os.makedirs(deep)
        for name, content in (("door.cfg", harness.door_cfg("GAP", ".")),
                              ("DOOR.SYS", harness.door_sys(com=1, baud=38400)),
                              ("Local.dat", harness.example("Local.dat"))):
            with open(os.path.join(deep, name), "wb") as f:
                f.write(content if isinstance(content, bytes) else content.encode("cp437"))
        caller = bbs_terminal(PtyCaller(rows=23))
        with Door(["door.cfg"], cwd=deep, caller=caller,
                  env={"COMSPEC": "/bin/sh", "PS1": SHELL_PROMPT}) as door:
            caller.wait_for(TITLE, row=3)
            door.key("Alt+D")
            door.wait_for(SHELL_PROMPT)
            door.send("cd /; exit\r")
            door.wait_for(TITLE, row=3, timeout=10)
            self.assertIsNone(door.proc.poll(), "the door goes on after the shell")
            # Back in its own directory, the door finds its listing again.
            entry = harness.example("Local.dat").decode("cp437").split("\r\n")[3].strip()
            caller.send("1")
            caller.wait_for(entry)
            door.key("F9")
            self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
