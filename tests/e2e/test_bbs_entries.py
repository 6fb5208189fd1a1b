"""The door entries of docs/bbs.md, as the document now gives them, each
started by a small stand-in for its BBS: the stand-in writes the drop file
as that BBS does (its name, its line ends, what its DOOR32.SYS says of the
line), expands the entry's placeholders, and starts the door the way that
BBS does (on a pty, with the caller on standard input and output, with an
inherited descriptor, or with a port or Unix-domain socket to connect to).
The test is then the caller: the title screen and the menu, 5 the About
page, Q the end, exit code 0."""

import fcntl
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import termios

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import documents  # noqa: E402
import harness  # noqa: E402

TITLE = "*** B O O K ***"
MENU_END = "Quit program, Return to BBS..."
ABOUT = "Thank you for using Bbs Book!"
BBS_MD = "docs/bbs.md"
TIMEOUT = 10
NODE = 1


def sections():
    """docs/bbs.md's blocks by the heading of their section."""
    with open(os.path.join(harness.SOURCE, BBS_MD), encoding="utf-8") as f:
        text = f.read().split("\n")
    heading_at = {n: line[3:].strip() for n, line in enumerate(text, 1) if line.startswith("## ")}
    found = {}
    for block in documents.markdown_blocks(BBS_MD):
        heading = [h for n, h in heading_at.items() if n < block.line]
        found.setdefault(heading[-1] if heading else "", []).append("\n".join(block.lines))
    return found


def entry(section, marker):
    """The one block of a section that holds marker."""
    blocks = [b for b in sections().get(section, []) if marker in b]
    assert len(blocks) == 1, "%s: %d blocks hold %r" % (section, len(blocks), marker)
    return blocks[0]


def field(block, name):
    """A `name  value` or `name = value` or `name: value` line's value."""
    found = re.search(r"^\s*%s(?:\s*[:=]\s*|\s{2,})(.*?)\s*$" % re.escape(name), block, re.M)
    assert found, "no %r in:\n%s" % (name, block)
    value = found.group(1)
    return json.loads(value) if value.startswith('"') else value


def door32_sys(comm_type, handle, end, emulation="1"):
    lines = [str(comm_type), str(handle), "38400", "The BBS", "7", "Carl Caller", "Carl", "50",
             "60", emulation, str(NODE)]
    return (end.join(lines) + end).encode("cp437")


class Site:
    """The door directory of the document (/srv/bbsbook) and the BBSes'
    own directories, made here."""

    def __init__(self):
        self.top = harness.workdir()
        self.door_dir = os.path.join(self.top, "srv", "bbsbook")
        os.makedirs(self.door_dir)
        for name in ("Local.dat", "USA.dat", "Other.dat", "Misc.dat"):
            shutil.copy(os.path.join(harness.SOURCE, "examples", name), self.door_dir)
        config = entry("", "DOOR32\n").strip("\n") + "\n"
        self.write("/srv/bbsbook/bbsbook.cfg", self.here(config).encode())

    def here(self, text):
        """The document's paths, on this machine."""
        return text.replace("/usr/bin/bbsbook", harness.BIN).replace("/srv/", self.top + "/srv/")

    def write(self, documented_path, content, mode=0o644):
        path = self.here(documented_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        os.chmod(path, mode)
        return path

    def script(self, documented_path, section, marker):
        """A script of the document, put where it says."""
        return self.write(documented_path, self.here(entry(section, marker)).encode() + b"\n", 0o755)


class PtyLine(harness._Side):
    """The caller on the pty the BBS runs the door on: the test holds the
    master, as the BBS's relay does."""

    def __init__(self, cols=80, rows=25):
        super().__init__(80, 25, "cp437", "caller")
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self._thread = harness._start_reader(self.master, self)

    def send(self, data):
        os.write(self.master, data.encode("cp437") if isinstance(data, str) else data)

    def started(self):
        os.close(self.slave)

    def close(self):
        self.closed = True
        self._thread.join(1)
        os.close(self.master)


class SocketLine(harness._SocketSide):
    def __init__(self, sock):
        super().__init__(80, 25, "cp437", "caller")
        self.sock = sock
        self._thread = harness._start_reader(sock.fileno(), self)


def loopback_pair(family=socket.AF_INET):
    """A connected pair: (the BBS's end, the door's end, inheritable)."""
    if family == socket.AF_UNIX:
        bbs, door = socket.socketpair()
    else:
        listener = socket.create_server(("127.0.0.1", 0))
        door = socket.create_connection(listener.getsockname())
        bbs, _ = listener.accept()
        listener.close()
    door.set_inheritable(True)
    return bbs, door


def plain_env(**more):
    """The BBS's environment: this one without the door's settings, on a
    terminal the sysop's screen could be drawn on."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_")}
    env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8"}, **more)
    return env


def with_controlling_tty():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Launch:
    """One start of the door by a stand-in BBS, and the caller's checks."""

    def __init__(self, test, argv, caller, env=None, cwd=None, pty=None, fds=(), stdin=None,
                 stdout=None, stderr=subprocess.PIPE):
        self.test = test
        self.caller = harness.bbs_terminal(caller)
        on_pty = pty is not None
        self.proc = subprocess.Popen(
            argv, cwd=cwd, env=env if env is not None else plain_env(),
            stdin=pty.slave if on_pty else (stdin if stdin is not None else subprocess.DEVNULL),
            stdout=pty.slave if on_pty else (stdout if stdout is not None else subprocess.DEVNULL),
            stderr=stderr, pass_fds=fds,
            preexec_fn=with_controlling_tty if on_pty else os.setsid)
        harness._spawned.append(self.proc)
        if on_pty:
            pty.started()

    def caller_reads_the_menu_and_quits(self):
        try:
            self.caller.wait_for(TITLE, timeout=TIMEOUT)
            self.caller.wait_for(MENU_END, timeout=TIMEOUT)
            self.caller.send("5")
            self.caller.wait_for(ABOUT, timeout=TIMEOUT)
            # The caller's line, not the sysop's terminal: a local session
            # would draw the sysop's status line there too.
            shown = "\n".join(self.caller.rows())
            self.test.assertNotIn("Time Left", shown)
            self.test.assertNotIn("Security Level", shown)
            self.caller.send("Q")
            code = self.proc.wait(TIMEOUT)
        except Exception as failure:
            if self.proc.poll() is None:
                os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()
            raise AssertionError("%s\n%s\nstandard error: %r" % (
                failure, self.caller.dump(), self.proc.stderr.read() if self.proc.stderr else b""))
        finally:
            self.caller.close()
        self.test.assertEqual(code, 0, self.proc.stderr.read() if self.proc.stderr else b"")


class Enigma(harness.TestCase):
    """ENiGMA½: door32.sys in CP437 with CR LF, comm type 2 and no handle,
    in drop/node<N>/; the door on a node-pty with the entry's env as its
    whole environment (PWD and TERM added), in cwd."""

    def launch(self, marker):
        site = Site()
        block = entry("ENiGMA½", marker)
        drop = site.write("/srv/enigma/drop/node%d/door32.sys" % NODE, door32_sys(2, -1, "\r\n"))
        args = json.loads("[%s]" % re.search(r"^\s*args: \[(.*)\]\s*$", block, re.M).group(1))
        env = None
        found = re.search(r"^\s*env: \{(.*)\}\s*$", block, re.M)
        if found:
            env = dict(re.findall(r'(\w+): "([^"]*)"', found.group(1)))
        cwd = site.here(field(block, "cwd"))
        if env is not None:
            env = dict(env, PWD=cwd, TERM=env.get("TERM", "xterm"))
        return site, block, args, env, cwd, drop

    def test_io_stdio(self):
        site, block, args, env, cwd, drop = self.launch("io: stdio")
        args = [site.here(a).replace("{dropFilePath}", drop) for a in args]
        line = PtyLine()
        Launch(self, [site.here(field(block, "cmd"))] + args, line, env=env, cwd=cwd,
               pty=line).caller_reads_the_menu_and_quits()

    def test_io_socket(self):
        site, block, args, env, cwd, drop = self.launch("io: socket")
        # ENiGMA½ listens on a port the kernel picks, on every interface.
        listener = socket.create_server(("", 0))
        port = listener.getsockname()[1]
        args = [site.here(a).replace("{dropFilePath}", drop).replace("{srvPort}", str(port))
                for a in args]
        line = PtyLine()  # created and its output not shown, as ENiGMA½ does
        launch_env = env if env is not None else plain_env(TERM="xterm")
        door = subprocess.Popen([site.here(field(block, "cmd"))] + args, cwd=cwd, env=launch_env,
                                stdin=line.slave, stdout=line.slave, stderr=line.slave,
                                preexec_fn=with_controlling_tty)
        harness._spawned.append(door)
        line.started()
        listener.settimeout(TIMEOUT)
        connection, _ = listener.accept()
        listener.close()
        launch = Launch.__new__(Launch)
        launch.test, launch.proc, launch.caller = self, door, harness.bbs_terminal(SocketLine(connection))
        try:
            launch.caller_reads_the_menu_and_quits()
        finally:
            line.close()


class Synchronet(harness.TestCase):
    """Synchronet: DOOR32.SYS in the node directory, LF line ends for a
    native door; the command line run by the shell ("Use Shell")."""

    def command(self, site, block, drop, handle=None):
        text = site.here(field(block, "Command Line")).replace("%f", drop).replace("%#", str(NODE))
        if handle is not None:
            text = text.replace("%H", str(handle))
        self.assertEqual(field(block, "Use Shell"), "Yes")
        return ["/bin/sh", "-c", text], site.here(field(block, "Start-up Directory"))

    def test_socket_io(self):
        site = Site()
        block = entry("Synchronet", "I/O Method               Socket")
        bbs, door = loopback_pair()
        drop = site.write("/srv/sbbs/node%d/DOOR32.SYS" % NODE, door32_sys(2, door.fileno(), "\n"))
        argv, cwd = self.command(site, block, drop, door.fileno())
        launch = Launch(self, argv, SocketLine(bbs), cwd=cwd, fds=(door.fileno(),))
        door.close()
        launch.caller_reads_the_menu_and_quits()

    def test_standard_io(self):
        site = Site()
        block = entry("Synchronet", "I/O Method               Standard")
        drop = site.write("/srv/sbbs/node%d/DOOR32.SYS" % NODE, door32_sys(0, -1, "\n"))
        argv, cwd = self.command(site, block, drop)
        line = PtyLine()
        Launch(self, argv, line, cwd=cwd, pty=line).caller_reads_the_menu_and_quits()


class Wwiv(harness.TestCase):
    """WWIV: door32.sys with LF line ends in the instance's temp directory,
    comm type 0 and the caller's socket as its handle; the Filename run by
    /bin/bash -c from the BBS's directory."""

    def setUp(self):
        self.site = Site()
        self.root = self.site.here("/srv/wwiv")
        os.makedirs(self.root, exist_ok=True)

    def filename(self, marker, handle, **codes):
        block = entry("WWIV", marker).strip()
        drop = self.site.write("/srv/wwiv/e/%d/temp/door32.sys" % NODE, door32_sys(0, handle, "\n"))
        codes = dict(codes, E=drop, N=str(NODE))
        text = re.sub(r"%([A-Za-z])", lambda m: codes.get(m.group(1).upper(), m.group(0)),
                      self.site.here(block))
        return ["/bin/bash", "-c", text]

    def test_exec_mode_stdio(self):
        line = PtyLine(80, 25)
        Launch(self, self.filename("BBSBOOK_COM1=stdio", 7), line, cwd=self.root,
               pty=line).caller_reads_the_menu_and_quits()

    def test_exec_mode_normal(self):
        bbs, door = loopback_pair()
        argv = self.filename("BBSBOOK_COM1=telnet:%H", door.fileno(), H=str(door.fileno()))
        launch = Launch(self, argv, SocketLine(bbs), cwd=self.root, fds=(door.fileno(),))
        door.close()
        launch.caller_reads_the_menu_and_quits()

    def listened(self, listener, z):
        argv = self.filename("BBSBOOK_COM1=connect:%Z", 7, Z=z)
        door = subprocess.Popen(argv, cwd=self.root, env=plain_env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        harness._spawned.append(door)
        listener.settimeout(20)  # the BBS's wait for its door
        connection, _ = listener.accept()
        listener.close()
        launch = Launch.__new__(Launch)
        launch.test, launch.proc, launch.caller = self, door, harness.bbs_terminal(SocketLine(connection))
        launch.caller_reads_the_menu_and_quits()

    def test_exec_mode_sock_port(self):
        listener = socket.create_server(("", 0))  # INADDR_ANY, an ephemeral port
        self.listened(listener, str(listener.getsockname()[1]))

    def test_exec_mode_sock_unix(self):
        path = os.path.join(self.root, "scratch", "door%d.sock" % NODE)
        os.makedirs(os.path.dirname(path))
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(path)
        listener.listen(1)
        self.listened(listener, path)


class MaximusNg(harness.TestCase):
    """MaximusNG: door32.sys with LF line ends in node<NN> (two hex
    digits), the emulation written as a word; the arguments run by
    /bin/sh -c."""

    def arguments(self, site, command, handle):
        block = [b for b in sections()["MaximusNG"] if 'command = "%s"' % command in b]
        self.assertEqual(len(block), 1)
        node_dir = "/srv/maximus/temp/node%02x" % NODE
        site.write(node_dir + "/door32.sys", door32_sys(2, handle, "\n", emulation="ANSI"))
        text = site.here(field(block[0], "arguments")).replace("%#", site.here(node_dir))
        return ["/bin/sh", "-c", text.replace("%k", str(NODE))]

    def test_xtern_door32(self):
        site = Site()
        bbs, door = loopback_pair(socket.AF_UNIX)  # MaxTel's session socket
        launch = Launch(self, self.arguments(site, "xtern_door32", door.fileno()), SocketLine(bbs),
                        fds=(door.fileno(),))
        door.close()
        launch.caller_reads_the_menu_and_quits()

    def test_xtern_run(self):
        site = Site()
        line = PtyLine()
        # openpty() with no settings: the kernel's cooked, echoing defaults.
        Launch(self, self.arguments(site, "xtern_run", 9), line, pty=line).caller_reads_the_menu_and_quits()


class Magicka(harness.TestCase):
    """Magicka: door32.sys with CR LF in node<N>/, comm type 2 and the
    caller's socket; the command run with the node and the socket."""

    def test_stdio_true(self):
        site = Site()
        script = site.script("/srv/bbsbook/magicka-stdio.sh", "Magicka", "BBSBOOK_COM1=stdio")
        self.assertEqual(site.here(field(entry("Magicka", "stdio = true"), "command")), script)
        site.write("/srv/magicka/node%d/door32.sys" % NODE, door32_sys(2, 5, "\r\n"))
        line = PtyLine(80, 24)
        Launch(self, [script, str(NODE), "5"], line, pty=line).caller_reads_the_menu_and_quits()

    def test_stdio_false(self):
        site = Site()
        script = site.script("/srv/bbsbook/magicka-socket.sh", "Magicka",
                             "cd /srv/bbsbook && exec /usr/bin/bbsbook")
        self.assertEqual(site.here(field(entry("Magicka", "stdio = false"), "command")), script)
        bbs, door = loopback_pair()
        site.write("/srv/magicka/node%d/door32.sys" % NODE, door32_sys(2, door.fileno(), "\r\n"))
        command = "%s %d %d" % (script, NODE, door.fileno())  # system()
        launch = Launch(self, ["/bin/sh", "-c", command], SocketLine(bbs), fds=(door.fileno(),))
        door.close()
        launch.caller_reads_the_menu_and_quits()


class Mystic(harness.TestCase):
    """Mystic, as far as it is known: the caller on standard input and
    output (its handle is 1 on Unix), the node as the script's argument."""

    def test_script(self):
        site = Site()
        script = site.script("/srv/bbsbook/mystic.sh", "Mystic", "#!/bin/sh")
        site.write("/srv/mystic/temp%d/door32.sys" % NODE, door32_sys(2, 1, "\r\n"))
        bbs, door = socket.socketpair()
        launch = Launch(self, [script, str(NODE)], SocketLine(bbs), stdin=door, stdout=door)
        door.close()
        launch.caller_reads_the_menu_and_quits()


class Talisman(harness.TestCase):
    """Talisman, as far as it is known: the script run with the node number
    alone; the caller on standard input and output, here a pty."""

    def test_rundoor_script(self):
        site = Site()
        script = site.script("/srv/bbsbook/talisman.sh", "Talisman", "#!/bin/sh")
        self.assertEqual(site.here(field(entry("Talisman", "RUNDOOR"), "data")), script)
        site.write("/srv/talisman/temp/%d/door32.sys" % NODE, door32_sys(2, -1, "\r\n"))
        line = PtyLine()
        Launch(self, [script, str(NODE)], line, pty=line).caller_reads_the_menu_and_quits()


if __name__ == "__main__":
    harness.main()
