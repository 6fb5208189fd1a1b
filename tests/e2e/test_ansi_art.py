"""ANSI art as a BBS shows it in its listings: four pieces of our own in the
style (tests/e2e/art: lines of hundreds of bytes with a colour change on
nearly every cell, one whose byte 255 falls inside ESC [0;37;40m, a piece
with no line end at all, blocks, ESC [m resets, moves far past the window's
edge, reverse, backspaces over text, DEL glyphs, two-byte escapes), each
shown as one of the door's listings. The caller's screen must equal the
sysop's window cell for cell on every page and at the closing lines, paging
with ENTER and with N:

- on xterm.js as an ANSI-BBS terminal (CP437 glyphs of its own map, the
  wrap at the last column at once), the door's bytes as they are (no
  filter);
- on pyte, a VT terminal decoding UTF-8, through the utf8,vt filter."""

import codecs
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, SocketCaller  # noqa: E402
from remote_caller import PAGE_PROMPT, TITLE, remote_files  # noqa: E402
from xterm_caller import XtermCaller, assert_same_window, door_cells  # noqa: E402

ART = os.path.join(os.path.dirname(os.path.abspath(__file__)), "art")
CLOSING = "[M]enu..."

# The menu key of each listing and the piece it shows.
PIECES = [("1", "Local.dat", "harbour.ans"), ("2", "USA.dat", "tideline.ans"),
          ("3", "Other.dat", "lantern.ans"), ("4", "Misc.dat", "pier.ans")]
PAGE_LINES = 23


def art(name):
    with open(os.path.join(ART, name), "rb") as f:
        return f.read()


def prompts_of(piece):
    """How many page prompts a listing shows: one after every 23 of the
    file's lines (a last line without a line end counts too)."""
    lines = piece.count(b"\r\n") + (0 if piece.endswith(b"\r\n") else 1)
    return lines // PAGE_LINES


class PyteVtCaller(SocketCaller):
    """pyte as a VT terminal decoding UTF-8 (BBSBOOK_CALLER=utf8,vt)."""

    def __init__(self):
        super().__init__(rows=25)
        self.decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")

    def cells(self):
        return door_cells(self)


class AnsiArt(harness.TestCase):
    def test_the_pieces_are_what_they_claim(self):
        harbour = art("harbour.ans")
        long_line = next(line for line in harbour.split(b"\r\n") if b"\x1b[0;37;40m" in line)
        self.assertEqual(long_line.index(b"\x1b[0;37;40m"), 252)
        self.assertGreater(max(len(line) for line in harbour.split(b"\r\n")), 800)
        self.assertNotIn(b"\r", art("tideline.ans"))
        self.assertNotIn(b"\n", art("tideline.ans"))
        self.assertGreater(len(art("tideline.ans")), 255)
        lantern = art("lantern.ans")
        for sequence in (b"\x1b[m", b"\x1b[200D", b"\x1b[99C", b"\x1b[50A", b"\x1b[7m", b"\x1b[27m", b"\b",
                         b"\x7f", b"\x1b|"):
            self.assertIn(sequence, lantern)
        self.assertEqual(prompts_of(harbour), 1)

    def show_every_piece(self, caller, env, nonstop):
        files = remote_files()
        for _, listing, name in PIECES:
            files[listing] = art(name)
        door = Door(["door.cfg"], cwd=harness.workdir(files), caller=caller, env=env)
        with door:
            caller.wait_for(TITLE, timeout=10)
            for key, _, name in PIECES:
                caller.send(key)
                for page in range(prompts_of(art(name))):
                    caller.wait_for(PAGE_PROMPT)
                    assert_same_window(door, caller, "%s, page %d" % (name, page + 1))
                    caller.send("n" if nonstop else "\r")
                    if nonstop:
                        break
                caller.wait_for(CLOSING)
                assert_same_window(door, caller, "%s, the closing lines" % name)
            caller.send("Q")
            self.assertEqual(door.wait_exit(), 0)

    def test_an_ansi_bbs_terminal_shows_the_sysops_window(self):
        for nonstop in (False, True):
            with self.subTest(nonstop=nonstop):
                self.show_every_piece(XtermCaller("bbs", rows=23), {}, nonstop)

    def test_a_vt_terminal_through_the_filter_shows_the_sysops_window(self):
        for nonstop in (False, True):
            with self.subTest(nonstop=nonstop):
                self.show_every_piece(PyteVtCaller(), {"BBSBOOK_CALLER": "utf8,vt"}, nonstop)


if __name__ == "__main__":
    harness.main()
