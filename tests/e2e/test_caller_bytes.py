"""The bytes a caller sends never reach the sysop's terminal raw. In chat
the caller's bytes are shown on the sysop's screen; terminal control
sequences among them (a title set, a device control string, bracketed
paste, queries, C1 controls) must arrive there only as CP437 glyphs in
cells, never as sequences the sysop's terminal would act on."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from remote_caller import TITLE, remote_files, start_remote, wait_quiet  # noqa: E402

HOSTILE = [
    b"\x1b]0;pwned\x07",          # OSC: set the window title
    b"\x1b]52;c;cHduZWQ=\x07",    # OSC 52: write the clipboard
    b"\x1bP+q544e\x1b\\",         # DCS: query terminfo
    b"\x1b[200~rm -rf ~\x1b[201~",  # bracketed paste
    b"\x1b[6n",                   # cursor position query: the terminal would answer
    b"\x1b[21t",                  # report the window title
    b"\x1b[5i",                   # printer on
    b"\x1b[?1000h",               # mouse reporting
    b"\x9b6n",                    # C1 CSI
    b"\x9d0;pwned\x9c",           # C1 OSC ... ST
    b"\x90+q544e\x9c",            # C1 DCS
]


class CallerBytes(harness.TestCase):
    def test_control_sequences_in_chat_reach_the_sysop_only_as_glyphs(self):
        work = harness.workdir(remote_files())
        door, caller = start_remote(work)
        with door:
            door.settle()
            door.key("F10")
            caller.wait_for("[ Chat Mode ]", row=11)
            door.settle()
            start = len(door.raw)
            for seq in HOSTILE:
                caller.send(seq)
                caller.send(b" ")
            caller.send(b"END-OF-HOSTILE")
            door.wait_for("END-OF-HOSTILE")
            wait_quiet(door)
            door.key("Esc")
            door.wait_for(TITLE, row=3)
            door.settle()
            shown = door.raw[start:]
            text = shown.decode("utf-8", "replace")

            for seq in HOSTILE:
                self.assertNotIn(seq, shown)
            for marker in (b"\x1b]", b"\x1bP", b"\x1b[200~", b"\x1b[201~", b"\x1b[6n", b"\x1b[21t",
                           b"\x1b[5i", b"\x1b[?1000h"):
                self.assertNotIn(marker, shown, marker)
            for c1 in ("\x90", "\x9b", "\x9c", "\x9d"):
                self.assertNotIn(c1, text, "C1 control %r" % c1)
            self.assertNotIn("\ufffd", text, "the terminal gets well-formed UTF-8 only")
            # The C1 bytes the caller typed are on the sysop's screen as
            # their CP437 glyphs.
            for glyph in "\u00a2\u00a5\u00a3\u00c9":  # 9Bh, 9Dh, 9Ch, 90h
                self.assertIn(glyph, text)
            door.key("F9")
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.tty_settings(), door.settings_before)


if __name__ == "__main__":
    harness.main()
