"""Every command that README.md, docs/*.md and the manual page's EXAMPLES give
a sysop, taken from the documents as they now read (documents.py), run as
written and checked for what the text around it promises: the session it
starts, the screens both sides see, its exit code.

Commands run from the top of the source tree; a command that names its own
working directory (`cd examples && ...`) goes there as written. The manual
page speaks of an installed door: its commands run against an install made
for the test (the files under /usr/share/doc/bbsbook there, the program on
PATH), with HOME a fresh directory. Fixed ports and /tmp names of the
documents are given this run's own (a free port, a private directory), so
that runs side by side do not meet. The commands that build or install the
program run in fresh_clone.py's throwaway clone instead; a documented command
that neither runs is a failure, so a new command needs its check here or
there."""

import os
import re
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import documents  # noqa: E402
import fresh_clone  # noqa: E402
import harness  # noqa: E402
from harness import bbs_terminal, Door, SocketCaller  # noqa: E402

SOURCE = harness.SOURCE
BUILD = os.environ.get("BBSBOOK_BUILD") or os.path.dirname(harness.BIN)
TITLE = "*** B O O K ***"
MENU_END = "Quit program, Return to BBS..."
ABOUT = "Thank you for using Bbs Book!"
BASH = "/bin/bash"
TIMEOUT = 10



def wait_for_path(path, what):
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError("%s did not appear: %s" % (what, path))
        time.sleep(0.02)


def listening(port):
    """Whether a socket listens on the TCP port (asked of the kernel, not by
    connecting: a stand-in takes only one connection)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()
            if fields[1].endswith(":%04X" % port) and fields[3] == "0A":
                return True
    return False


def wait_for_listener(port):
    deadline = time.monotonic() + TIMEOUT
    while not listening(port):
        if time.monotonic() > deadline:
            raise AssertionError("nothing listens on port %d" % port)
        time.sleep(0.02)


class HandedSocket(SocketCaller):
    """A caller on a socket that the test, as the BBS, hands to the command
    as the descriptor the document names; the command itself says how the
    door is to take it."""

    def door_env(self):
        return {}


class Places:
    """Where one document's commands run: this run's ports, /tmp and HOME,
    and for the manual page an installed door."""

    def __init__(self, installed_prefix=None):
        self.tmp = harness.workdir()
        self.home = harness.workdir()
        self.ports = {"2323": str(harness.free_port()), "5000": str(harness.free_port())}
        self.prefix = installed_prefix

    def shell_text(self, command):
        # Commands that change the machine run without sudo, in this run's
        # own directories.
        text = command.text[len("sudo "):] if command.text.startswith("sudo ") else command.text
        text = text.replace("/tmp/", self.tmp + "/").replace("/srv/", self.tmp + "/srv/")
        for port, ours in self.ports.items():
            text = re.sub(r"\b%s\b" % port, ours, text)
        if self.prefix:
            text = text.replace("/usr/share/doc/bbsbook", self.prefix + "/share/doc/bbsbook")
        return text

    def env(self):
        env = {"HOME": self.home}
        if self.prefix:
            env["PATH"] = self.prefix + "/bin:" + os.environ.get("PATH", "/usr/bin:/bin")
        return env

    def port(self, documented):
        return int(self.ports[documented])

    def terminal(self, command, caller=None):
        """The command under bash on a terminal of its own: the sysop's."""
        return Door(["-c", self.shell_text(command)], cwd=SOURCE, env=self.env(), program=BASH,
                    caller=caller)

    def caller_terminal(self, command, sysop=None):
        """The command under bash on the caller's terminal, an ANSI-BBS one
        that shows CP437."""
        caller = bbs_terminal(Door(["-c", self.shell_text(command)], cwd=SOURCE, env=self.env(),
                                   program=BASH, encoding="cp437", name="caller"))
        if sysop is not None:
            caller.peer, sysop.peer = sysop, caller
        return caller

    def run(self, command, **kwargs):
        return subprocess.run([BASH, "-c", self.shell_text(command)], cwd=SOURCE,
                              env=dict(os.environ, **self.env()), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=TIMEOUT, **kwargs)


def caller_reads_the_menu_and_quits(test, caller, door):
    """What each remote example promises its caller: the title screen and
    the menu, 5 the About page, Q the end, exit code 0."""
    caller.wait_for(TITLE, timeout=TIMEOUT)
    caller.wait_for(MENU_END, timeout=TIMEOUT)
    caller.send("5")
    caller.wait_for(ABOUT, timeout=TIMEOUT)
    caller.send("Q")
    test.assertEqual(door.wait_exit(TIMEOUT), 0)


def local_logon(test, places, command, rest):
    with places.terminal(command) as door:
        door.wait_for("Please enter your name:", timeout=TIMEOUT)
        door.send("Casey Tester\r")
        door.wait_for(TITLE, timeout=TIMEOUT)
        door.wait_for(MENU_END)
        door.send("Q")
        test.assertEqual(door.wait_exit(TIMEOUT), 0)


def keys_on_standard_input(test, places, command, rest):
    result = places.run(command)
    shown = result.stdout.decode("cp437")
    test.assertEqual(result.returncode, 0, result.stderr)
    for text in (TITLE, MENU_END, ABOUT):
        test.assertIn(text, shown)
    # A local session would have said so here; the caller's line is used.
    test.assertEqual(result.stderr.decode(), "")


def socat_pty_pair(test, places, command, rest):
    door_command = take(rest, DOOR_ON_THE_PTY)
    caller_command = take(rest, PICOCOM_CALLER)
    socat = subprocess.Popen([BASH, "-c", places.shell_text(command).rstrip("& ")], cwd=SOURCE,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    harness._spawned.append(socat)
    try:
        for side in ("door-side", "caller-side"):
            wait_for_path(os.path.join(places.tmp, side), "socat's pty")
        # The terminal program first: it starts with the line as it finds it.
        with places.caller_terminal(caller_command) as caller:
            caller.wait_for("Terminal ready", timeout=TIMEOUT)
            with places.terminal(door_command) as door:
                caller.peer, door.peer = door, caller
                door.wait_for(TITLE, timeout=TIMEOUT)  # the sysop's mirror
                caller_reads_the_menu_and_quits(test, caller, door)
    finally:
        socat.terminate()
        socat.wait(TIMEOUT)


def handed_descriptor(test, places, command, rest):
    documented = int(re.search(r"BBSBOOK_COM1=(?:fd|telnet):(\d+)", command.text).group(1))
    caller = bbs_terminal(HandedSocket(telnet=True))
    text = places.shell_text(command)
    own = caller.door_sock.fileno()
    # The BBS's part: the caller's socket open as the named descriptor.
    handed = documents.Command(command.document, command.line,
                               "exec %d<&%d %d<&-; %s" % (documented, own, own, text))
    with Door(["-c", handed.text], cwd=SOURCE, env=places.env(), program=BASH,
              caller=caller) as door:
        if "BBSBOOK_LOG=" not in command.text:
            caller_reads_the_menu_and_quits(test, caller, door)
            return
        # The logging example is followed by a look at the log for lost
        # carriers: this caller hangs up right after a key, the key and the
        # end of the line arriving together, as a modem's carrier drops.
        caller.wait_for(MENU_END, timeout=TIMEOUT)
        os.killpg(door.proc.pid, signal.SIGSTOP)
        caller.send("5")
        caller.sock.shutdown(socket.SHUT_WR)
        os.killpg(door.proc.pid, signal.SIGCONT)
        caller.wait_for(ABOUT, timeout=TIMEOUT)
        test.assertEqual(door.wait_exit(TIMEOUT), 0)


def log_query(test, places, command, rest):
    result = places.run(command)
    test.assertEqual(result.returncode, 0, result.stderr)
    lines = result.stdout.decode().splitlines()
    test.assertTrue(lines, "nothing found in the log")
    for line in lines:
        test.assertRegex(line, r"reason=carrier-loss|: report ")
    test.assertTrue(any("reason=carrier-loss" in line for line in lines), lines)


def socat_stdio_door(test, places, command, rest):
    port = places.port("2323")
    socat = subprocess.Popen([BASH, "-c", places.shell_text(command)], cwd=SOURCE,
                             env=dict(os.environ, **places.env()), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             start_new_session=True)
    harness._spawned.append(socat)
    caller = bbs_terminal(harness.ListenCaller(port=port))
    try:
        caller.connect(TIMEOUT)
        caller.wait_for(TITLE, timeout=TIMEOUT)
        caller.send("5")
        caller.wait_for(ABOUT, timeout=TIMEOUT)
        caller.send("Q")
        test.assertEqual(socat.wait(TIMEOUT), 0, socat.stderr.read())
    finally:
        caller.close()
        if socat.poll() is None:
            socat.kill()
            socat.wait()


def bbs_that_listens(test, places, command, rest):
    door_command = take(rest, DOOR_THAT_CONNECTS)
    with places.caller_terminal(command) as caller:
        if "UNIX-LISTEN:" in command.text:
            wait_for_path(re.search(r"UNIX-LISTEN:(\S+)", places.shell_text(command)).group(1),
                          "socat's socket")
        else:
            wait_for_listener(places.port("5000"))
        with places.terminal(door_command) as door:
            caller.peer, door.peer = door, caller
            caller_reads_the_menu_and_quits(test, caller, door)


def waiting_for_telnet(test, places, command, rest):
    caller_command = take(rest, TELNET_CALLER)
    with places.terminal(command) as door:
        door.wait_for("waiting for a telnet caller", timeout=TIMEOUT)
        with places.caller_terminal(caller_command, door) as caller:
            # Character mode: 5 counts without an Enter.
            caller_reads_the_menu_and_quits(test, caller, door)


def copy_of_the_examples(test, places, command, rest):
    result = places.run(command)
    test.assertEqual(result.returncode, 0, result.stderr)
    copied = os.path.join(places.home, "bbsbook")
    for name in ("door.cfg", "Local.dat", "remote/door.cfg", "remote/DOOR32.SYS"):
        test.assertTrue(os.path.isfile(os.path.join(copied, name)), name)


def door_directory(test, places, command, rest):
    """The door directory that docs/bbs.md makes: created, then given the
    listings."""
    result = places.run(command)
    test.assertEqual(result.returncode, 0, result.stderr)
    made = os.path.join(places.tmp, "srv", "bbsbook")
    test.assertTrue(os.path.isdir(made))
    if " cp " in " " + command.text:
        test.assertEqual(sorted(n for n in os.listdir(made) if n.endswith(".dat")),
                         ["Local.dat", "Misc.dat", "Other.dat", "USA.dat"])


def runs_this_test(test, places, command, rest):
    with open(os.path.join(SOURCE, "scripts/test")) as f:
        script = f.read()
    test.assertRegex(script, r"\nctest --test-dir build\b")


# The benchmarks that docs/development.md says scripts/test runs briefly.
SMOKE_RUN = {"build/bench/bench_ansi", "build/bench/bench_serial", "bench/idle.py",
             "bench/latency.py"}


def benchmark(test, places, command, rest):
    program = command.text.split()[0]
    path = os.path.join(BUILD, program[len("build/"):]) if program.startswith("build/") else \
        os.path.join(SOURCE, program)
    test.assertTrue(os.path.isfile(path) and os.access(path, os.X_OK), path)
    if program in SMOKE_RUN:
        with open(os.path.join(SOURCE, "scripts/test")) as f:
            test.assertRegex(f.read(), re.escape(program) + r" --smoke")


# What each documented command is and how it is checked: the first entry
# whose pattern matches the command runs it (with the commands after it in
# the same document, for those that need a partner: the caller's terminal,
# the door for a stand-in BBS).
CHECKS = [
    (r"^cp -r /usr/share/doc/bbsbook/examples ~/bbsbook$", copy_of_the_examples),
    (r"bbsbook door\.cfg /L$", local_logon),
    (r"^(cd \S+ && )?printf '5Q' \| ", keys_on_standard_input),
    (r"^socat pty,.*link=/tmp/door-side .*link=/tmp/caller-side &$", socat_pty_pair),
    (r"BBSBOOK_COM1=(fd|telnet):\d+ ", handed_descriptor),
    (r"^grep .*reason=carrier-loss", log_query),
    (r"^(cd \S+ && )?socat TCP-LISTEN:2323,.*EXEC:", socat_stdio_door),
    (r"^socat -,raw,echo=0 (TCP|UNIX)-LISTEN:", bbs_that_listens),
    (r"BBSBOOK_COM1=listen:2323 ", waiting_for_telnet),
    (r"^sudo (mkdir -p /srv/bbsbook|cp /usr/share/doc/bbsbook/examples/\*\.dat /srv/bbsbook/)$",
     door_directory),
    (r"^scripts/test$", runs_this_test),
    (r"^(build/bench/bench_\w+|bench/\w+\.py)$", benchmark),
]


# The commands that another's check runs with it: the door beside a stand-in,
# the caller's terminal program beside the door.
DOOR_ON_THE_PTY = r"BBSBOOK_COM1=/tmp/door-side "
PICOCOM_CALLER = r"^picocom .*/tmp/caller-side$"
DOOR_THAT_CONNECTS = r"BBSBOOK_COM1=connect:"
TELNET_CALLER = r"^telnet -8 localhost 2323$"
PARTNERS = [DOOR_ON_THE_PTY, PICOCOM_CALLER, DOOR_THAT_CONNECTS, TELNET_CALLER]


def take(rest, pattern):
    """The first of the document's later commands matching pattern, taken
    so that it is not run again on its own."""
    for i, command in enumerate(rest):
        if re.search(pattern, command.text):
            return rest.pop(i)
    raise AssertionError("the document gives no command matching %r after this one" % pattern)


def check_of(command):
    for pattern, check in CHECKS:
        if re.search(pattern, command.text):
            return check
    return None


def claimed_by_the_clone(command):
    return any(re.search(p, command.text) for p in fresh_clone.DOCUMENTED)


def install_for_the_manual_page():
    """The door installed under /usr of a staging directory, as the package
    puts it, for the commands that speak of an installed door."""
    stage = harness.workdir()
    result = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr"], capture_output=True,
                            text=True, env=dict(os.environ, DESTDIR=stage), timeout=60)
    assert result.returncode == 0, result.stderr
    return os.path.join(stage, "usr")


class DocumentedCommands(harness.TestCase):
    maxDiff = None

    def test_every_block_says_what_it_holds(self):
        # ```sh marks the commands this test runs; every other block says
        # what it is (text, ini, ...), so that no command goes untested for
        # want of a mark.
        unmarked = ["%s:%d" % (b.document, b.line - 1) for b in documents.all_blocks()
                    if not b.language]
        self.assertEqual(unmarked, [], "blocks without a language; a command run from the "
                         "checkout is ```sh (and needs its check here), anything else ```text")

    def test_every_command_has_its_check(self):
        unchecked = [c.where() for c in documents.documented_commands()
                     if check_of(c) is None and not claimed_by_the_clone(c)
                     and not any(re.search(p, c.text) for p in PARTNERS)]
        self.assertEqual(unchecked, [])

    def test_commands_run_as_written(self):
        by_document = {}
        for command in documents.documented_commands():
            by_document.setdefault(command.document, []).append(command)
        ran = 0
        installed = install_for_the_manual_page()
        for document, commands in by_document.items():
            places = Places(installed)
            rest = list(commands)
            while rest:
                command = rest.pop(0)
                check = check_of(command)
                if check is None:
                    continue  # the clone's, or reported above
                with self.subTest(command=command.where()):
                    check(self, places, command, rest)
                    ran += 1
        self.assertGreater(ran, 0)


if __name__ == "__main__":
    harness.main()
