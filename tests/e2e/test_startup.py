"""Start-up of the real program on a terminal: the reports, the local logon's
name prompt, ending on SIGTERM with the terminal restored."""

import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door  # noqa: E402

SQUARE = "\u25a0"  # CP437 byte FEh as the terminal shows it


class StartupReports(harness.TestCase):
    def assert_report(self, args, work, text, env=None, detail=None):
        """The program writes text as its report (two bells first), and under
        it, after two blanks, the detail of what was tried; it ends with 0."""
        with Door(args, cwd=work, env=env) as door:
            self.assertEqual(door.wait_exit(), 0)
            lines = [text] + (["  " + detail] if detail else [])
            shown = []
            for row in door.rows():
                if shown and len(shown[-1]) % 80 == 0 and shown[-1].strip():
                    shown[-1] += row.rstrip()  # a line wider than the screen, wrapped
                elif row.strip():
                    shown.append(row.rstrip())
            self.assertEqual(shown, lines)
            self.assertEqual(door.bells, 2)
            self.assertEqual(door.cursor(), (1, len([r for r in door.rows() if r.strip()]) + 1))  # a line end last

    def test_each_report_shows_as_written(self):
        types = "is none of GAP, PCB, SF, RBBS, WC, TRIBBS, WWIV, DOOR32"
        cases = [
            ([], {}, SQUARE + " ERROR: Config file name not specified on command line!", None),
            (["no such.cfg"], {}, SQUARE + " ERROR: Unable to open file 'no such.cfg'!",
             "no such.cfg: No such file or directory"),
            (["door.cfg"], {"door.cfg": harness.door_cfg(rate="fast")},
             SQUARE + " Error in configuration file 'door.cfg'!", "line 5: 'fast' is not a number"),
            (["door.cfg"], {"door.cfg": harness.door_cfg("Wildcat ")},
             SQUARE + " Error in configuration--invalid BBS type 'WILDCAT '!", "line 1: 'WILDCAT ' " + types),
            (["door.cfg", "16"], {"door.cfg": harness.door_cfg("gap"), "DOOR.SYS": harness.door_sys()},
             SQUARE + " ERROR: Invalid Nonstandard IRQ!",
             "parameter 2 is '16': an interrupt line is 1 to 15, or 0 for the port's own"),
        ]
        for args, files, text, detail in cases:
            with self.subTest(text=text):
                self.assert_report(args, harness.workdir(files), text, detail=detail)

    def test_drop_file_reports_say_what_was_tried(self):
        # The path as opened (not upper-cased, with /), and the system's
        # reason; a drive letter that maps nowhere is named in upper case.
        work = harness.workdir({"door.cfg": harness.door_cfg(dropdir="nodes\\one")})
        self.assert_report(["door.cfg"], work, SQUARE + " ERROR: NODES\\ONE\\DOOR.SYS not found!",
                           detail="nodes/one/DOOR.SYS: No such file or directory")
        work = harness.workdir({"door.cfg": harness.door_cfg(dropdir="c:\\bbs")})
        self.assert_report(["door.cfg"], work, SQUARE + " ERROR: C:\\BBS\\DOOR.SYS not found!",
                           detail="/bbs/DOOR.SYS: No such file or directory; drive C: was dropped, as "
                                  "BBSBOOK_DRIVE_C (the letter in upper case) is not set")
        work = harness.workdir({"door.cfg": b"\xef\xbb\xbf" + harness.door_cfg().encode(), "DOOR.SYS": b"\x00" * 300})
        self.assert_report(["door.cfg"], work, SQUARE + " ERROR: Could not read from file: .\\DOOR.SYS",
                           detail="./DOOR.SYS: it holds NUL bytes, so it is no text file")

    def test_an_unknown_caller_terminal_is_reported(self):
        work = harness.workdir({"door.cfg": harness.door_cfg(), "DOOR.SYS": harness.door_sys(com=1, baud=38400)})
        self.assert_report(["door.cfg"], work,
                           SQUARE + " ERROR: BBSBOOK_CALLER 'utf8,xterm': 'xterm' is none of cp437, utf8, vt, auto",
                           env={"BBSBOOK_CALLER": "utf8,xterm"})

    def test_a_local_session_on_a_terminal_that_cannot_be_drawn_on_ends_at_once(self):
        for term in ("dumb", "no-such-terminal"):
            with self.subTest(term=term):
                work = harness.workdir({"door.cfg": harness.door_cfg(), "Local.dat": harness.example("Local.dat")})
                self.assert_report(["door.cfg", "/L"], work,
                                   SQUARE + " ERROR: A local session needs a screen, and this terminal cannot "
                                            "be drawn on!",
                                   env={"TERM": term},
                                   detail="TERM is '%s', which cannot address the cursor or is not known here: set "
                                          "TERM to the terminal's type (such as xterm-256color), or give the door a "
                                          "caller" % term)

    def test_a_directory_as_config_is_unable_to_open(self):
        work = harness.workdir()
        os.mkdir(os.path.join(work, "door.cfg"))
        self.assert_report(["door.cfg"], work, SQUARE + " ERROR: Unable to open file 'door.cfg'!",
                           detail="door.cfg: Is a directory")


class LocalLogon(harness.TestCase):
    def setUp(self):
        self.work = harness.workdir({"door.cfg": harness.door_cfg("not a type"),
                                     "Local.dat": harness.example("Local.dat")})

    def test_name_prompt_repeats_on_an_empty_line(self):
        with Door(["door.cfg", "/l"], cwd=self.work) as door:
            door.wait_for(SQUARE + " Please enter your name: ", row=2)
            self.assertEqual(door.row(1).rstrip(), SQUARE + " Local Logon")
            door.send("\r")
            door.wait_for(SQUARE + " Please enter your name: ", row=3)
            self.assertEqual(door.bells, 0)

    def test_the_sysops_utf8_reaches_the_door_as_cp437(self):
        # é is 82h to the door, so the status line shows the name as typed;
        # the euro sign has no CP437 form and is left out. In chat a typed é
        # is the same byte, and an arrow (the glyph of Esc) is no key at all.
        with Door(["door.cfg", "/L"], cwd=self.work) as door:
            door.wait_for("Please enter your name:")
            door.send("Jos\u00e9 \u00d1and\u00fa\u20ac\r")
            door.wait_for("Jos\u00e9 \u00d1and\u00fa ", row=24)
            door.settle()
            door.key("F10")
            door.wait_for("[ Chat Mode ]", row=11)
            door.send("caf\u00e9\u2190!")
            door.wait_for("caf\u00e9!", row=1)
            door.key("F9")
            self.assertEqual(door.wait_exit(), 0)

    def test_sigterm_at_the_name_prompt_ends_with_zero(self):
        with Door(["door.cfg", "/L"], cwd=self.work) as door:
            door.wait_for("Please enter your name:")
            door.signal(signal.SIGTERM)
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.tty_settings(), door.settings_before)

    def test_sigterm_in_the_door_restores_the_terminal_and_keeps_the_screen(self):
        with Door(["door.cfg", "/L"], cwd=self.work) as door:
            door.wait_for("Please enter your name:")
            before = door.settings_before
            door.send("Rita Okafor\r")
            door.wait_until(lambda: door.tty_settings() != before, what="the terminal to be taken")
            door.settle(quiet=0.3)
            shown = door.rows()[:23]
            door.signal(signal.SIGTERM)
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.tty_settings(), before)
            # The door window stays as it was; the status rows are cleared.
            self.assertEqual(door.rows()[:23], shown)
            self.assertEqual(door.row(24).strip() + door.row(25).strip(), "")


class WithoutAScreen(harness.TestCase):
    def test_caller_on_stdio_keeps_reports_on_stderr(self):
        work = harness.workdir()
        with Door([], cwd=work, env={"BBSBOOK_COM1": "stdio"}, stderr="pipe") as door:
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.rows(), [" " * 80] * 25)
            door.wait_until(lambda: "ERROR: Config" in door.stderr_text(), what="the report on stderr")
            self.assertEqual(door.stderr_text(),
                             "\a\a" + SQUARE + " ERROR: Config file name not specified on command line!\r\n")

    def test_a_report_never_reaches_a_caller_whose_line_is_also_stderr(self):
        # One pty for standard input, output and error, as some BBSes start
        # a stdio door: the report goes to the session log alone.
        work = harness.workdir({"door.cfg": harness.door_cfg()})
        log = os.path.join(work, "session.log")
        with Door(["door.cfg"], cwd=work, env={"BBSBOOK_COM1": "stdio", "BBSBOOK_LOG": log}) as door:
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual(door.raw, b"")
        with open(log, encoding="utf-8") as f:
            logged = f.read()
        self.assertIn("report node=? \u25a0 ERROR: .\\DOOR.SYS not found!", logged)
        self.assertIn("reason=start-up-error exit=0", logged)

    def test_output_that_is_no_terminal_gets_plain_text_only(self):
        # A BBS that logs the door's output: no screen is drawn into the log.
        work = harness.workdir({"door.cfg": harness.door_cfg(), "Local.dat": harness.example("Local.dat")})
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
        proc = subprocess.Popen([harness.BIN, "door.cfg", "/L"], cwd=work, env=env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        harness._spawned.append(proc)
        proc.stdin.write(b"\nRita Okafor\n")
        proc.stdin.flush()
        try:
            proc.wait(0.5)
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(proc.returncode, 0)
        prompt = SQUARE + " Please enter your name: "
        self.assertEqual(out.decode("utf-8"), SQUARE + " Local Logon\r\n" + prompt + prompt)
        self.assertEqual(err, b"")


if __name__ == "__main__":
    harness.main()
