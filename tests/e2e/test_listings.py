"""Listings as sysops keep them: one saved as UTF-8 shows on both sides cell
for cell as its twin saved in CP437, from the directory BBSBOOK_LISTINGS
names."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, SocketCaller, bbs_terminal  # noqa: E402

TITLE = "*** B O O K ***"
# ANSI art as a sysop draws it: box drawing, shading, accented letters and
# colour, with a character CP437 has no glyph for.
ART = ("\x1b[1;33m\u2554\u2550\u2550\u2557 Caf\u00e9 \u00e4\u00f6\u00fc \u00bd\u00b1\r\n"
       "\x1b[1;32m\u2551\u2591\u2592\u2593\u2588\u2551 \u03c0\u03a3 \u2264\u2265\r\n"
       "\u255a\u2550\u2550\u255d \u20ac the end\r\n")


def screens(listing, env=None):
    """What the sysop and a remote caller see once entry 1 has shown the
    listing: the door window and the colours of each side."""
    lists = harness.workdir({"Local.dat": listing})
    work = harness.workdir({"door.cfg": harness.door_cfg(),
                            "DOOR.SYS": harness.door_sys(com=1, baud=38400)})
    caller = bbs_terminal(SocketCaller(rows=25))
    with Door(["door.cfg"], cwd=work, caller=caller, env={"BBSBOOK_LISTINGS": lists}) as door:
        caller.wait_for(TITLE, row=3)
        caller.send("1")
        caller.wait_for("the end", row=3)
        door.wait_for("the end", row=3)
        door.settle()
        sides = []
        for side in (door, caller):
            # The colours of the characters drawn (blank cells past them are
            # each terminal's own).
            sides.append([(side.row(r), [side.colours_at(c, r) for c in range(1, 80) if side.row(r)[c - 1] != " "])
                          for r in range(1, 8)])
        caller.send("Q")
        assert door.wait_exit() == 0
    return sides


class Utf8Listings(harness.TestCase):
    def test_a_utf8_listing_shows_as_its_cp437_twin_on_both_sides(self):
        cp437 = ART.encode("cp437", "replace")  # the euro sign has no CP437 form: ?
        utf8 = b"\xef\xbb\xbf" + ART.encode("utf-8")
        from_cp437 = screens(cp437)
        from_utf8 = screens(utf8)
        self.assertEqual(from_utf8, from_cp437)
        sysop, caller = from_utf8
        self.assertEqual(sysop, caller)
        self.assertEqual(sysop[0][0].rstrip(), "\u2554\u2550\u2550\u2557 Caf\u00e9 \u00e4\u00f6\u00fc \u00bd\u00b1")
        self.assertEqual(sysop[1][0].rstrip(), "\u2551\u2591\u2592\u2593\u2588\u2551 \u03c0\u03a3 \u2264\u2265")
        self.assertEqual(sysop[2][0].rstrip(), "\u255a\u2550\u2550\u255d ? the end")
        self.assertEqual(sysop[0][1][0], (14, 0))


if __name__ == "__main__":
    harness.main()
