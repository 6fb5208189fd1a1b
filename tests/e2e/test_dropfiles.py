"""Each BBS type's example drop file through the real program: the menu comes
up with the caller's name and security level on the sysop's status line, a
drop file written with LF line ends reads as one written with CR LF, and a
missing drop file gives its report."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import Door, SocketCaller  # noqa: E402
from remote_caller import TITLE, assert_ended, bbs_terminal  # noqa: E402

SQUARE = "\u25a0"  # CP437 byte FEh as the terminal shows it

# BBS type, example folder, its files, the caller's name and security level.
TYPES = [
    ("GAP", "gap", ["DOOR.SYS"], "Rita Okafor", 50),
    ("RBBS", "rbbs", ["DORINFO1.DEF"], "Tomas Berg", 20),
    ("WC", "wc", ["CALLINFO.BBS"], "Mei Chen", 30),
    ("SF", "sf", ["SFDOORS.DAT"], "Omar Haddad", 40),
    ("WWIV", "wwiv", ["CHAIN.TXT"], "Lena Fischer", 60),
    ("TRIBBS", "tribbs", ["TRIBBS.SYS"], "Ivo Petrov", 70),
    ("PCB", "pcb", ["PCBOARD.SYS", "USERS"], "SARA NILSEN", 80),
    ("DOOR32", "door32", ["DOOR32.SYS"], "Ines Duarte", 90),
]


class DropFiles(harness.TestCase):
    def test_every_type_reaches_the_menu_with_the_callers_status(self):
        for bbs_type, folder, files, name, seclevel in TYPES:
            with self.subTest(bbs_type=bbs_type):
                work = {"door.cfg": harness.door_cfg(bbs_type, "node1")}
                for f in files:
                    work["node1/" + f] = harness.example("drop/%s/%s" % (folder, f))
                with Door(["door.cfg"], cwd=harness.workdir(work)) as door:
                    door.wait_for("*** B O O K ***", row=3)
                    door.wait_for("Security Level: %d" % seclevel, row=25)
                    self.assertEqual(door.row(24)[1:len(name) + 2], name + " ")
                    self.assertIn("(LOCAL)", door.row(25))
                    self.assertEqual(door.bells, 0)
                    door.send("Q")
                    self.assertEqual(door.wait_exit(), 0)

    def test_drop_file_is_found_whatever_the_case_of_its_name(self):
        work = harness.workdir({"door.cfg": harness.door_cfg("gap", "NODE1"),
                                "Node1/door.sys": harness.example("drop/gap/DOOR.SYS")})
        with Door(["door.cfg"], cwd=work) as door:
            door.wait_for("Security Level: 50", row=25)
            self.assertEqual(door.row(24)[1:13], "Rita Okafor ")
            door.send("Q")
            self.assertEqual(door.wait_exit(), 0)

    def test_lf_only_door_sys_gives_a_remote_session_with_the_callers_status(self):
        door_sys = harness.door_sys(name="Noor Haddad", com=1, baud=38400, minutes=47, seclevel=35)
        work = harness.workdir({"door.cfg": harness.door_cfg("GAP", "node1").replace("\r\n", "\n"),
                                "node1/DOOR.SYS": door_sys.replace("\r\n", "\n"),
                                "Local.dat": harness.example("Local.dat")})
        caller = bbs_terminal(SocketCaller(rows=23))
        with Door(["door.cfg"], cwd=work, caller=caller) as door:
            caller.wait_for(TITLE, row=3)
            door.wait_for("Security Level: 35", row=25)
            door.wait_for("(38400)", row=25)
            door.wait_for("Time Left : 47", row=25)
            self.assertEqual(door.row(24)[1:13], "Noor Haddad ")
            caller.send("Q")
            assert_ended(self, door, caller)

    def test_missing_drop_file_is_reported_with_the_path_upper_cased(self):
        work = harness.workdir({"door.cfg": harness.door_cfg("PCB", "node1"),
                                "node1/PCBOARD.SYS": harness.example("drop/pcb/PCBOARD.SYS")})
        with Door(["door.cfg"], cwd=work) as door:
            self.assertEqual(door.wait_exit(), 0)
            self.assertEqual([r.rstrip() for r in door.rows() if r.strip()],
                             [SQUARE + " ERROR: NODE1\\USERS not found!",
                              "  node1/USERS: No such file or directory"])
            self.assertEqual(door.bells, 2)


if __name__ == "__main__":
    harness.main()
