"""The listing door on a real terminal: logon, menu, About page, a paged
listing, and the quit, with the sysop's screen read through pyte."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door  # noqa: E402

PAGE_PROMPT = "<S>top, <N>onstop, <ENTER> to continue"
CLOSING = " " * 27 + "Press [Q]uit or [M]enu..." + " " * 28

MENU = [
    (12, "1", (15, 0), "Local BBS's", (11, 0)),
    (13, "2", (15, 0), "U.S. Based BBS's", (15, 0)),
    (14, "3", (15, 0), "Other BBS's of Interest", (15, 0)),
    (15, "4", (15, 0), "OTHER", (15, 0)),
    (16, "5", (15, 0), "About this [D]oor", (15, 0)),
    (17, "M", (10, 0), "Main Menu", (10, 0)),
    (18, "Q", (13, 0), "Quit program, Return to BBS...", (13, 0)),
]


def listing_lines(name):
    """The lines of an example listing as the door shows them."""
    text = harness.example(name).decode("cp437")
    return text.split("\r\n")[:-1]


class MenuTest(harness.TestCase):
    def setUp(self):
        files = {"door.cfg": harness.door_cfg("GAP", ".")}
        for name in ("Local.dat", "USA.dat", "Other.dat", "Misc.dat"):
            files[name] = harness.example(name)
        self.work = harness.workdir(files)

    def logon(self, door):
        door.wait_for("Please enter your name:")
        door.send("Rita Okafor\r")
        door.wait_for("*** B O O K ***", row=3)

    def check_menu(self, door):
        self.assertEqual(door.row(1), "\u2554" + "\u2550" * 78 + "\u2557")
        self.assertEqual(door.row(5), "\u2551" + " " * 78 + "\u2551")
        self.assertEqual(door.row(9), "\u255a" + "\u2550" * 78 + "\u255d")
        self.assertEqual(door.row(2)[36:39], "Bbs")
        self.assertEqual(door.colours_at(37, 2), (14, 1))
        self.assertEqual(door.row(4)[5:70],
                         '"A Comprehensive List of Public & Private Bulletin Board Systems"')
        self.assertEqual(door.colours_at(6, 4), (11, 1))
        for row, key, key_colours, label, label_colours in MENU:
            self.assertEqual(door.row(row).rstrip(), " " * 28 + "[" + key + "] - " + label)
            self.assertEqual(door.colours_at(29, row), (14, 0))
            self.assertEqual(door.colours_at(30, row), key_colours)
            self.assertEqual(door.colours_at(35, row), label_colours)
        self.assertIn("BbsBook v1.04", door.row(24))

    def test_menu_about_paged_listing_and_quit(self):
        local = listing_lines("Local.dat")
        self.assertGreater(len(local), 46)  # at least three pages
        with Door(["door.cfg", "/L"], cwd=self.work) as door:
            self.logon(door)
            door.settle()
            self.check_menu(door)

            door.send("5")
            door.wait_for("Thank you for using Bbs Book!", row=7)
            door.wait_for(CLOSING, row=11)  # the page may arrive in more than one read
            self.assertEqual(door.colours_at(3, 1), (11, 0))
            self.assertEqual(door.colours_at(1, 6), (14, 0))

            door.send("M")
            door.wait_for("*** B O O K ***", row=3)
            door.settle()
            self.check_menu(door)

            # Page 1: the 23rd line end scrolled the first line away.
            door.send("1")
            door.wait_for(PAGE_PROMPT, row=23)
            door.settle()
            self.assertEqual([r.rstrip() for r in door.rows()[:22]], local[1:23])
            self.assertEqual(door.colours_at(1, 23), (15, 0))
            self.assertEqual(door.colours_at(2, 4), (2, 0))

            # Page 2, then nonstop to the end and the closing lines.
            door.send("\r")
            door.wait_for(local[45], row=22)
            door.wait_for(PAGE_PROMPT, row=23)
            self.assertEqual([r.rstrip() for r in door.rows()[:22]], local[24:46])
            door.send("n")
            door.wait_for("Press [Q]uit or [M]enu...", row=22)
            door.settle()
            self.assertEqual(door.row(22), CLOSING)
            self.assertEqual(door.row(19).rstrip(), local[-1])
            self.assertNotIn(PAGE_PROMPT, "\n".join(door.rows()))

            door.send("Q")
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.tty_settings(), door.settings_before)


if __name__ == "__main__":
    harness.main()
