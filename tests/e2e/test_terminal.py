"""The sysop's terminal under the real program: keys as a terminal sends
them, the drop to the shell and back, the screen drawn in the PC's colours."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door  # noqa: E402

MENU = "[Q] - Quit program, Return to BBS..."
# A stand-in command shell: says it runs, waits for a line.
SHELL = "#!/bin/sh\necho shell-is-running\nread answer\n"
# Keys that each bring a new screen, with the text it ends with.
SCREENS = (("1", "<S>top, <N>onstop, <ENTER> to continue"), ("N", "Press [Q]uit or [M]enu..."), ("M", MENU))


def local_door(extra_files=None, env=None, cols=80, rows=25):
    files = {"door.cfg": harness.door_cfg(), "Local.dat": harness.example("Local.dat")}
    files.update(extra_files or {})
    work = harness.workdir(files)
    door = Door(["door.cfg", "/L"], cwd=work, env=env, cols=cols, rows=rows)
    door.wait_for("Please enter your name:")
    door.send("Rita Okafor\r")
    door.wait_for(MENU)
    return door, work


def time_left(door):
    return door.row(25).split("Time Left")[1].strip(" :")


class SysopKeys(harness.TestCase):
    def test_function_keys_reach_the_door_as_pc_keys(self):
        door, _ = local_door()
        with door:
            door.wait_for("Time Left : 60", row=25)
            door.key("F7")
            door.wait_for("Time Left : 65", row=25)
            door.key("F6")
            door.key("F6")
            door.wait_for("Time Left : 55", row=25)
            door.key("Home")
            door.wait_for("[F6] Take 5 Minutes")
            door.key("Home")
            door.wait_for("[HOME] For Help", row=25)
            door.key("F9")
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.tty_settings(), door.settings_before)
            door.wait_for(MENU)  # the last screen stays in view

    def test_lone_escape_is_not_taken_for_alt(self):
        door, work = local_door({"shell.sh": SHELL}, env={"COMSPEC": "shell.sh"})
        with door:
            # Esc, then D after the escape delay: two keys, no drop to the shell.
            door.key("Esc")
            door.send("d")
            door.settle(quiet=0.3)
            self.assertNotIn("shell-is-running", "\n".join(door.rows()))
            self.assertNotEqual(door.tty_settings(), door.settings_before)
            door.key("F9")
            self.assertEqual(door.wait_exit(), 0)


class DropToShell(harness.TestCase):
    def test_alt_d_hands_the_terminal_back_and_takes_it_again(self):
        door, work = local_door({"shell.sh": SHELL}, env={"COMSPEC": "shell.sh"})
        with door:
            door.key("Alt+D")
            # The shell starts where the door's cursor was, under the notice.
            door.wait_for("shell-is-running", row=2)
            door.wait_for("Type EXIT to return to the door.....", row=1)
            # The shell has the terminal in its normal mode.
            self.assertEqual(door.tty_settings(), door.settings_before)
            door.send("exit\r")
            door.wait_for(MENU)
            door.wait_until(lambda: door.tty_settings() != door.settings_before,
                            what="the terminal to be taken again")
            door.wait_for("Time Left", row=25)
            door.key("F9")
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.tty_settings(), door.settings_before)


class Endings(harness.TestCase):
    def test_every_ending_hands_the_terminal_back(self):
        # Stop requests end the door normally; a crash still restores the
        # terminal before the program dies of its signal.
        cases = [(signal.SIGTERM, 0), (signal.SIGHUP, 0), (signal.SIGINT, 0),
                 (signal.SIGSEGV, -signal.SIGSEGV), (signal.SIGABRT, -signal.SIGABRT)]
        for sig, code in cases:
            with self.subTest(signal=sig.name):
                door, _ = local_door()
                with door:
                    door.signal(sig)
                    self.assertEqual(door.wait_exit(), code)
                    self.assertEqual(door.tty_settings(), door.settings_before)
                    door.wait_for(MENU)


class Drawing(harness.TestCase):
    def test_cells_show_in_the_pc_colours(self):
        door, _ = local_door()
        with door:
            door.settle()
            # The title box: yellow on blue; the status line: its own colours.
            self.assertEqual(door.char_at(1, 1).data, "\u2554")
            self.assertEqual(door.colours_at(1, 1), (14, 1))
            self.assertEqual(door.colours_at(2, 25)[1], door.colours_at(2, 24)[1])
            door.signal(signal.SIGTERM)
            self.assertEqual(door.wait_exit(), 0)

    def test_a_new_screen_is_not_sent_a_cursor_motion_at_a_time(self):
        # Counted as the program's write() calls, which the terminal's reads
        # cannot merge: a frame sent a cursor motion at a time takes dozens.
        # A screen may take a second frame if drawn while it is being made,
        # and the status line one more when the minute turns.
        door, _ = local_door()
        with door:
            door.settle()
            for key, last_text in SCREENS:
                before = door.io_calls()[1]
                door.send(key)
                door.wait_for(last_text)
                door.settle()
                self.assertLessEqual(door.io_calls()[1] - before, 3, "writes for the screen of %r" % key)
            door.key("F9")
            self.assertEqual(door.wait_exit(), 0)

    def test_a_larger_terminal_shows_the_screen_at_its_top_left(self):
        door, _ = local_door(cols=100, rows=30)
        with door:
            door.wait_for("Time Left", row=25)
            self.assertEqual(door.char_at(80, 1).data, "\u2557")
            self.assertEqual(door.row(1)[80:].strip(), "")
            door.key("F9")
            self.assertEqual(door.wait_exit(), 0)
            # Nothing scrolled on the way out; the cursor waits below the screen.
            door.wait_for(MENU)
            self.assertGreater(door.cursor()[1], 25)

    def test_a_resized_terminal_is_drawn_again(self):
        door, _ = local_door()
        with door:
            door.resize(60, 20)
            door.wait_for("[1] - Local BBS's", row=12)
            door.resize(80, 25)
            door.wait_for("Time Left : 60", row=25)
            self.assertEqual(door.char_at(80, 1).data, "\u2557")
            door.key("F9")
            self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
