"""A door with no BBS before it: telnet:N,negotiate makes the telnet offer
itself on the socket it is given, and the systemd socket/service pair and
the inetd line of docs/serial.md, as the document now gives them, start
doors that a telnet client in character mode talks to. systemd-socket-activate
stands in for systemd and for inetd: it listens, accepts each connection and
starts the unit's (or the line's) command with the connection as its
standard input and output, as both do with Accept=yes / nowait."""

import configparser
import os
import re
import select
import shlex
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import documents  # noqa: E402
import harness  # noqa: E402
from harness import Door, SocketCaller  # noqa: E402

TITLE = "*** B O O K ***"
ABOUT = "Thank you for using Bbs Book!"
IAC, WILL, DO, ECHO, SGA = 255, 251, 253, 1, 3
CHARACTER_MODE_OFFER = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA])
SERIAL_MD = "docs/serial.md"
TIMEOUT = 10


def block_holding(marker):
    found = [b for b in documents.markdown_blocks(SERIAL_MD) if marker in "\n".join(b.lines)]
    assert len(found) == 1, "docs/serial.md has %d blocks with %r" % (len(found), marker)
    return "\n".join(found[0].lines)


def unit(text):
    parser = configparser.ConfigParser(strict=False, interpolation=None)
    parser.optionxform = str
    parser.read_string(text)
    return parser



def site():
    """The directory the documents copy the examples to (/srv/bbsbook),
    here a fresh copy."""
    where = os.path.join(harness.workdir(), "bbsbook")
    shutil.copytree(os.path.join(harness.SOURCE, "examples"), where)
    return where


def installed(text, where):
    """A document's paths, for this machine: the program under test, the
    examples' copy."""
    return text.replace("/usr/bin/bbsbook", harness.BIN).replace("/srv/bbsbook", where)


class Activator:
    """systemd-socket-activate on a free port of the loopback, starting
    argv for each connection with it as standard input and output."""

    def __init__(self, argv, env=(), cwd=None):
        self.port = harness.free_port()
        command = ["systemd-socket-activate", "--listen=127.0.0.1:%d" % self.port, "--accept",
                   "--inetd"]
        for setting in env:
            command.append("--setenv=" + setting)
        self.proc = subprocess.Popen(command + list(argv), cwd=cwd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     start_new_session=True)
        harness._spawned.append(self.proc)
        self.log = b""
        deadline = time.monotonic() + TIMEOUT
        while b"Listening on" not in self.log:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError("systemd-socket-activate did not listen: %r" % self.log)
            self.log += os.read(self.proc.stderr.fileno(), 4096)

    def door_ended(self, timeout=TIMEOUT):
        """The exit code of the door it started, as it reports it."""
        deadline = time.monotonic() + timeout
        while True:
            found = re.search(rb"Child \d+ died with code (\d+)", self.log)
            if found:
                return int(found.group(1))
            if time.monotonic() > deadline:
                raise AssertionError("the door did not end: %r" % self.log)
            if select.select([self.proc.stderr], [], [], 0.1)[0]:
                self.log += os.read(self.proc.stderr.fileno(), 4096)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(TIMEOUT)


def telnet_caller(test, activator):
    """The telnet client of Debian's inetutils-telnet as the caller, on a
    terminal of its own: 5 without an Enter shows the About page only in
    character mode, which the door's offer asks for."""
    caller = harness.bbs_terminal(Door(["-8", "127.0.0.1", str(activator.port)], program="telnet",
                                       encoding="cp437", name="caller"))
    with caller:
        caller.wait_for(TITLE, timeout=TIMEOUT)
        caller.send("5")
        caller.wait_for(ABOUT, timeout=TIMEOUT)
        caller.send("Q")
        caller.wait_for("Connection closed by foreign host.", timeout=TIMEOUT)
    test.assertEqual(activator.door_ended(), 0)


class NegotiatingTelnet(harness.TestCase):
    def test_offer_goes_first_on_the_inherited_socket(self):
        work = harness.workdir({"door.cfg": harness.door_cfg("GAP", "."),
                                "DOOR.SYS": harness.door_sys(com=1, baud=38400)})
        for setting, offered in (("telnet:%d,negotiate", True), ("telnet:%d", False)):
            caller = SocketCaller()
            spec = setting % caller.door_sock.fileno()
            with self.subTest(setting=spec), \
                    Door(["door.cfg"], cwd=work, caller=caller, env={"BBSBOOK_COM1": spec}) as door:
                caller.wait_for(TITLE, timeout=TIMEOUT)
                self.assertEqual(caller.raw.startswith(CHARACTER_MODE_OFFER), offered, caller.raw[:12])
                self.assertEqual(caller.raw.count(bytes([IAC, WILL, ECHO])), 1 if offered else 0)
                caller.send("Q")
                self.assertEqual(door.wait_exit(TIMEOUT), 0)


class SystemdPair(harness.TestCase):
    def test_socket_and_service_of_the_document(self):
        socket_unit = unit(block_holding("[Socket]"))
        service = unit(block_holding("[Service]"))
        self.assertEqual(socket_unit["Socket"]["Accept"], "yes")
        self.assertRegex(socket_unit["Socket"]["ListenStream"], r"^\d+$")
        settings = service["Service"]
        # The connection as standard input and output: what --inetd gives.
        self.assertEqual((settings["StandardInput"], settings["StandardOutput"]), ("socket", "socket"))
        where = site()
        cwd = installed(settings["WorkingDirectory"], where)
        env = shlex.split(settings.get("Environment", ""))
        self.assertIn("BBSBOOK_COM1=telnet:0,negotiate", env)
        activator = Activator(shlex.split(installed(settings["ExecStart"], where)), env=env, cwd=cwd)
        try:
            telnet_caller(self, activator)
        finally:
            activator.close()


class InetdLine(harness.TestCase):
    def test_line_of_the_document(self):
        services = block_holding("2323/tcp").split()
        line = shlex.split(block_holding("stream tcp nowait"))
        name, kind, protocol, wait, user, program = line[:6]
        self.assertEqual(services[0], name)
        self.assertEqual((kind, protocol, wait), ("stream", "tcp", "nowait"))
        # inetd's argument list starts with argv[0]; its working directory
        # is the root.
        self.assertTrue(os.path.isabs(program))
        where = site()
        argv = [program] + [installed(word, where) for word in line[7:]]
        activator = Activator(argv, cwd="/")
        try:
            telnet_caller(self, activator)
        finally:
            activator.close()


if __name__ == "__main__":
    harness.main()
