"""bbsbook --check: a node's setup read as a session would read it, with
nothing opened on the caller's line: what the session would be and exit 0,
or the report it would end with and exit 1."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402

SQUARE = "\u25a0"
EXAMPLES = os.path.join(harness.SOURCE, "examples")


def check(args, cwd, env=None):
    """Runs bbsbook --check ARGS with its output no terminal; returns the
    exit status and what it printed."""
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_")}
    full_env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8"})
    full_env.update(env or {})
    done = subprocess.run([harness.BIN, "--check"] + list(args), cwd=cwd, env=full_env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    # The door ends its lines with CR LF, as on the PC.
    return (done.returncode, done.stdout.decode("utf-8").replace("\r\n", "\n"),
            done.stderr.decode("utf-8"))


def summary(out):
    """The summary's lines as label -> value."""
    fields = {}
    for line in out.splitlines()[1:]:
        fields[line[2:18].strip()] = line[18:]
    return fields


class CheckExamples(harness.TestCase):
    def test_each_example_drop_file_is_a_session(self):
        cases = [("GAP", "gap", "DOOR.SYS", "Rita Okafor", "50"), ("RBBS", "rbbs", "DORINFO1.DEF", "Tomas Berg", "20"),
                 ("WC", "wc", "CALLINFO.BBS", "Mei Chen", "30"), ("SF", "sf", "SFDOORS.DAT", "Omar Haddad", "40"),
                 ("WWIV", "wwiv", "CHAIN.TXT", "Lena Fischer", "60"),
                 ("TRIBBS", "tribbs", "TRIBBS.SYS", "Ivo Petrov", "70"),
                 ("PCB", "pcb", "PCBOARD.SYS", "SARA NILSEN", "80")]
        for bbs_type, folder, drop, name, level in cases:
            with self.subTest(bbs_type=bbs_type):
                work = harness.workdir({"door.cfg": harness.door_cfg(bbs_type, os.path.join(EXAMPLES, "drop", folder))})
                code, out, err = check(["door.cfg"], work)
                self.assertEqual((code, err), (0, ""), out)
                fields = summary(out)
                self.assertEqual(out.splitlines()[0], "BbsBook check of door.cfg: a session would start")
                self.assertEqual(fields["BBS type"], bbs_type)
                self.assertEqual(fields["Drop file"], os.path.join(EXAMPLES, "drop", folder, drop))
                self.assertTrue(fields["Caller"].startswith(name + " "), fields["Caller"])
                self.assertEqual(fields["Security level"], level)
                self.assertEqual(fields["Port"], "local (no serial port; the sysop's terminal is the session)")
                # The listings are looked for where the session would look.
                self.assertEqual(fields["Listing 1"], "Local.dat: missing")

    def test_the_shipped_example_as_the_readme_runs_it(self):
        code, out, _ = check(["door.cfg"], EXAMPLES)
        self.assertEqual(code, 0, out)
        fields = summary(out)
        self.assertEqual(fields["Drop file"], "drop/gap/DOOR.SYS")
        for n, name in enumerate(["Local.dat", "USA.dat", "Other.dat", "Misc.dat"], 1):
            self.assertEqual(fields["Listing %d" % n], name + ": found, readable")

    def test_a_remote_caller_is_checked_without_opening_its_line(self):
        # The descriptor DOOR32.SYS names is not even open: a session would
        # report it, a check does not touch it.
        work = harness.workdir({"door.cfg": harness.door_cfg("DOOR32"),
                                "DOOR32.SYS": "2\r\n9\r\n38400\r\nBBS\r\n1\r\nNoor Haddad\r\nNoor\r\n35\r\n47\r\n1\r\n2\r\n"})
        log = os.path.join(work, "sessions.log")
        code, out, _ = check(["door.cfg", "5"], work, env={"BBSBOOK_LOG": log, "BBSBOOK_LISTINGS": EXAMPLES})
        self.assertEqual(code, 0, out)
        fields = summary(out)
        self.assertEqual(fields["Port"], "COM1 at 38400 bps, on telnet:9")
        self.assertEqual(fields["Node"], "2")
        self.assertEqual(fields["Minutes left"], "47")
        self.assertEqual(fields["Interrupt line"], "5")
        self.assertEqual(fields["Listing 2"], os.path.join(EXAMPLES, "USA.dat") + ": found, readable")
        self.assertFalse(os.path.exists(log) and os.path.getsize(log), "a check writes nothing to the session log")
        # A device the sysop named is not opened either, and a locked rate shows.
        work = harness.workdir({"door.cfg": harness.door_cfg(rate="19200"),
                                "DOOR.SYS": harness.door_sys(com=2, baud=2400)})
        code, out, _ = check(["door.cfg"], work, env={"BBSBOOK_COM2": "/dev/no-such-modem"})
        self.assertEqual(code, 0, out)
        self.assertIn(SQUARE + " Serial port locked at: 19200", out.splitlines()[0])
        self.assertEqual(summary(out[out.index("\n") + 1:])["Port"],
                         "COM2 at 19200 bps (locked; the drop file says 2400), on /dev/no-such-modem")


    def test_a_stdio_caller_does_not_take_the_checks_output(self):
        # The session's caller would be on standard input and output; a
        # check has none, so it prints there all the same.
        work = harness.workdir({"door.cfg": harness.door_cfg("DOOR32"),
                                "DOOR32.SYS": "2\r\n\r\n38400\r\nBBS\r\n1\r\nNoor Haddad\r\nNoor\r\n35\r\n47\r\n1\r\n2\r\n"})
        for env in ({}, {"BBSBOOK_COM1": "stdio"}):
            with self.subTest(env=env):
                code, out, err = check(["door.cfg"], work, env=env)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(summary(out)["Port"], "COM1 at 38400 bps, on stdio")


class CheckReports(harness.TestCase):
    def test_each_start_up_report_is_printed_and_exits_1(self):
        types = "is none of GAP, PCB, SF, RBBS, WC, TRIBBS, WWIV, DOOR32"
        cases = [
            ([], {}, "ERROR: Config file name not specified on command line!", None),
            (["no such.cfg"], {}, "ERROR: Unable to open file 'no such.cfg'!", "no such.cfg: No such file or directory"),
            (["door.cfg"], {"door.cfg": harness.door_cfg(rate="fast")},
             "Error in configuration file 'door.cfg'!", "line 5: 'fast' is not a number"),
            (["door.cfg"], {"door.cfg": harness.door_cfg("Wildcat ")},
             "Error in configuration--invalid BBS type 'WILDCAT '!", "line 1: 'WILDCAT ' " + types),
            (["door.cfg", "16"], {"door.cfg": harness.door_cfg("gap"), "DOOR.SYS": harness.door_sys()},
             "ERROR: Invalid Nonstandard IRQ!",
             "parameter 2 is '16': an interrupt line is 1 to 15, or 0 for the port's own"),
            (["door.cfg"], {"door.cfg": harness.door_cfg("PCB", "node1"),
                            "node1/PCBOARD.SYS": harness.example("drop/pcb/PCBOARD.SYS")},
             "ERROR: NODE1\\USERS not found!", "node1/USERS: No such file or directory"),
            (["door.cfg"], {"door.cfg": harness.door_cfg(), "DOOR.SYS": ""},
             "ERROR: Could not read from file: .\\DOOR.SYS", "./DOOR.SYS: the file is empty"),
            (["door.cfg", "/D:nodes/two"], {"door.cfg": harness.door_cfg()},
             "ERROR: NODES/TWO not found!", "nodes/two: No such file or directory"),
            (["door.cfg"], {"door.cfg": harness.door_cfg(), "DOOR.SYS": harness.door_sys(com=6, baud=2400)},
             "ERROR: No line for the caller's port COM6!",
             "the drop file names COM6; the door's ports are COM1 to COM4 (BBSBOOK_COM1 to BBSBOOK_COM4)"),
        ]
        for args, files, report, detail in cases:
            with self.subTest(report=report):
                code, out, _ = check(args, harness.workdir(files))
                self.assertEqual(code, 1)
                # The report as the session writes it, without the bells.
                expected = SQUARE + " " + report + "\n" + ("  " + detail + "\n" if detail else "")
                self.assertEqual(out, expected)

    def test_a_local_session_on_a_terminal_that_cannot_be_drawn_on(self):
        # On a terminal, as the session would run: TERM names no type it can draw on.
        work = harness.workdir({"door.cfg": harness.door_cfg(), "DOOR.SYS": harness.door_sys()})
        with harness.Door(["--check", "door.cfg"], cwd=work, env={"TERM": "dumb"}) as door:
            self.assertEqual(door.wait_exit(), 1)
            self.assertEqual(door.row(1).rstrip(), SQUARE + " ERROR: A local session needs a screen, and this "
                                                            "terminal cannot be drawn on!")
            self.assertEqual(door.bells, 0)


if __name__ == "__main__":
    harness.main()
