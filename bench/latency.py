#!/usr/bin/python3
"""How fast a door answers: key to the last byte of a screen, and key to echo.

1. Screens: a remote door at its menu gets "1" (a listing's first page),
   "N" (the rest of it, nonstop) and "M" (the title and menu) in turn from
   its caller, on a socket (fd:N), a telnet socket (telnet:N) or a pty; the
   time from writing the key to the last byte of the answer, and the number
   of reads the answer took (one read: it left in one write). Beside it, in
   the same rounds, a program in C (bench/answerer.c) that answers each key
   with the same bytes in one write() to the same kind of line; and the
   same program opening, looking at and reading the listing before it
   answers "1", where the door reads it (for "N" the door reads no file: the
   page is already in its buffer), so that what is left between the two is
   the door's own work. With --against, a second door (another build, the
   one before a change) takes its turn too. All take turns key by key, and
   the doors and the answerers run pinned to one processor (--cpu), the
   bench itself on another.
2. Echo: in chat, a key from the caller, until its echo reaches the caller
   and until it shows on the sysop's terminal; a key from the sysop, until
   it reaches the caller. Beside it, a byte through `cat` on the same kind
   of line.
3. Watched: two doors started as a BBS daemon starts them (standard streams
   on /dev/null, the console offered in BBSBOOK_CONSOLE), one with `bbsbook
   attach` holding its console on a pty that is read as a terminal reads,
   the other with no one attached; the screens' keys of 1., in turn.

Each figure: a warm-up round, then --rounds rounds of --keys keys; the
median of each round's median, with the spread (lowest .. highest round).

Usage: bench/latency.py [--rounds 5] [--keys 20] [--kinds socket,telnet,pty] [--cpu N] [--against BIN]
                        [--smoke]
Needs BBSBOOK_BIN (default <source>/build/bbsbook) and a C compiler (cc).
"""

import argparse
import os
import select
import socket
import statistics
import struct
import subprocess
import sys
import termios
import fcntl
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402
from remote_caller import remote_files  # noqa: E402

MENU_END = b"Quit program, Return to BBS..."
CHAT = b"Chat Mode"
KEYS = (b"1", b"N", b"M")
# Keys come no faster than the sysop's screen is drawn (about 60 frames a
# second), as typing does.
KEY_GAP = 0.025

ANSWERER_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "answerer.c")
# The processor the doors and the answerers run on (main() sets it).
PINNED = None


def pinned():
    """For Popen: the child runs on the doors' processor."""
    if PINNED is None:
        return None
    return lambda: os.sched_setaffinity(0, {PINNED})


def build_answerer():
    path = os.path.join(harness.workdir(), "answerer")
    subprocess.run(["cc", "-O2", "-o", path, ANSWERER_SOURCE], check=True)
    return path


class Line:
    """The caller's end of a line to a door (or to a baseline program)."""

    def __init__(self, kind):
        self.kind = kind
        self.child_fds = ()
        self.child_fd = None
        if kind in ("socket", "telnet"):
            self.sock, theirs = socket.socketpair()
            self.fd = self.sock.fileno()
            self.theirs = theirs
            self.child_fds = (theirs.fileno(),)
            self.spec = ("fd:%d" if kind == "socket" else "telnet:%d") % theirs.fileno()
        else:
            self.fd, self.slave = os.openpty()
            tty.setraw(self.slave)
            tty.setraw(self.fd)
            self.spec = os.ttyname(self.slave)

    def started(self):
        if self.kind in ("socket", "telnet"):
            self.theirs.close()

    def send(self, data):
        os.write(self.fd, data)

    def read_until(self, want, timeout=10.0):
        """Reads until `want` bytes came (or the text `want` shows);
        (bytes, reads, monotonic time of the last byte)."""
        got, reads, last = b"", 0, None
        deadline = time.monotonic() + timeout
        while (len(got) < want) if isinstance(want, int) else (want not in got):
            r, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
            if not r:
                raise AssertionError("no answer (%d bytes so far)" % len(got))
            data = os.read(self.fd, 65536)
            last = time.monotonic()
            if not data:
                raise AssertionError("the line ended")
            got += data
            reads += 1
        return got, reads, last

    def quiet(self, seconds=0.3):
        """Reads whatever comes until the line is quiet for `seconds`."""
        got = b""
        while select.select([self.fd], [], [], seconds)[0]:
            data = os.read(self.fd, 65536)
            if not data:
                break
            got += data
        return got

    def close(self):
        if self.kind in ("socket", "telnet"):
            self.sock.close()
        else:
            os.close(self.fd)
            os.close(self.slave)


class Terminal:
    """The sysop's terminal: a pty whose output is read on demand."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

    def drain(self, seconds=0.0):
        while select.select([self.master], [], [], seconds)[0]:
            if not os.read(self.master, 65536):
                break

    def read_until(self, text, timeout=10.0):
        got = b""
        deadline = time.monotonic() + timeout
        while text not in got:
            r, _, _ = select.select([self.master], [], [], max(0.0, deadline - time.monotonic()))
            if not r:
                raise AssertionError("the sysop's terminal did not show %r" % text)
            got += os.read(self.master, 65536)
        return time.monotonic()

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def start_door(kind, binary=None):
    line = Line(kind)
    term = Terminal()
    env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_")}
    env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "BBSBOOK_COM1": line.spec})
    line.workdir = harness.workdir(remote_files())
    proc = subprocess.Popen([binary or harness.BIN, "door.cfg"], cwd=line.workdir, env=env,
                            stdin=term.slave, stdout=term.slave, stderr=term.slave, pass_fds=line.child_fds,
                            start_new_session=True, preexec_fn=pinned())
    line.started()
    line.term = term
    line.read_until(MENU_END)
    line.quiet()
    return proc, line, term


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def record_answers(line, term):
    """Each key's answer as the door sends it (the second time round)."""
    answers = {}
    for _ in range(2):
        for key in KEYS:
            line.send(key)
            answers[key] = line.quiet()
            term.drain(0.05)
    if not answers[b"M"].endswith(b"m") or MENU_END not in answers[b"M"]:
        raise AssertionError("the menu did not come back whole")
    return answers


def start_answerer(answerer, kind, answers, listing=None):
    path = os.path.join(harness.workdir(), "answers")
    with open(path, "wb") as f:
        for key, data in answers.items():
            f.write(key + struct.pack("<I", len(data)) + data)
    line = Line(kind)
    args = [answerer, path, line.spec if kind == "pty" else str(line.child_fds[0])] + ([listing] if listing else [])
    proc = subprocess.Popen(args, pass_fds=line.child_fds, preexec_fn=pinned())
    line.started()
    line.read_until(b"ready")
    return proc, line


def screens_round(lines, answers, keys):
    """Per side (the door first, then each answerer) and key: the median
    seconds to the last byte, and of reads. A door's terminal (line.term)
    is drained between keys. The sides take turns key by
    key, so that all are measured in the same moments of a machine whose
    speed may change from one second to the next."""
    times = [{key: [] for key in KEYS} for _ in lines]
    reads = [{key: [] for key in KEYS} for _ in lines]
    for i in range(keys * len(KEYS)):
        key = KEYS[i % len(KEYS)]
        for side, line in enumerate(lines):
            t0 = time.monotonic()
            line.send(key)
            _, n, last = line.read_until(len(answers[key]))
            times[side][key].append(last - t0)
            reads[side][key].append(n)
            if getattr(line, "term", None) is not None:
                line.term.drain(KEY_GAP)
            else:
                time.sleep(KEY_GAP)
    return [({k: statistics.median(v) for k, v in t.items()}, {k: statistics.median(v) for k, v in r.items()})
            for t, r in zip(times, reads)]


def screens(kind, rounds, keys, answerer, against=None):
    """Per side (door, one write(), the listing read and one write(), and
    the door to compare against if given): each round's median time and
    reads per key; and the answers' sizes."""
    proc, line, term = start_door(kind)
    answerers = []
    other = None
    try:
        answers = record_answers(line, term)
        answerers.append(start_answerer(answerer, kind, answers))
        answerers.append(start_answerer(answerer, kind, answers, os.path.join(line.workdir, "Local.dat")))
        lines = [line] + [aline for _, aline in answerers]
        if against:
            other = start_door(kind, against)
            if record_answers(other[1], other[2]) != answers:
                raise AssertionError("the door to compare against answers otherwise")
            lines.append(other[1])
        times = [{k: [] for k in KEYS} for _ in lines]
        reads = [{k: [] for k in KEYS} for _ in lines]
        for n in range(rounds + 1):
            got = screens_round(lines, answers, keys)
            if n == 0:
                continue
            for side, (t, r) in enumerate(got):
                for k in KEYS:
                    times[side][k].append(t[k])
                    reads[side][k].append(r[k])
    finally:
        for aproc, aline in answerers:
            aline.close()
            stop(aproc)
        if other:
            other[1].close()
            other[2].close()
            stop(other[0])
        line.close()
        term.close()
        stop(proc)
    return times, reads, {k: len(v) for k, v in answers.items()}


def echo(kind, rounds, keys):
    """Chat echo: caller key to caller, caller key to sysop, sysop key to caller."""
    proc, line, term = start_door(kind)
    figures = ([], [], [])
    try:
        os.write(term.master, harness.key("F10"))
        line.read_until(CHAT)
        line.quiet(0.2)
        term.drain(0.2)
        for n in range(rounds + 1):
            samples = ([], [], [])
            for i in range(keys):
                # Letters that no colour, cursor or erase sequence ends with.
                ch = b"acejkovwxy"[i % 10:i % 10 + 1]
                t0 = time.monotonic()
                line.send(ch)
                _, _, at_caller = line.read_until(ch)
                at_sysop = term.read_until(ch)
                samples[0].append(at_caller - t0)
                samples[1].append(at_sysop - t0)
                term.drain(KEY_GAP)
                sysop_ch = b"yxwvokjeca"[i % 10:i % 10 + 1]
                t0 = time.monotonic()
                os.write(term.master, sysop_ch)
                _, _, got = line.read_until(sysop_ch)
                samples[2].append(got - t0)
                term.drain(KEY_GAP)
                if i % 10 == 9:  # a new line now and then, so the chat never fills up
                    line.send(b"\r")
                    line.quiet(0.05)
                    term.drain(0.05)
            if n:
                for figure, values in zip(figures, samples):
                    figure.append(statistics.median(values))
    finally:
        line.close()
        term.close()
        stop(proc)
    return figures


def cat_echo(kind, rounds, keys):
    """A byte through `cat` answering on the same kind of line."""
    line = Line(kind)
    if kind == "pty":
        proc = subprocess.Popen(["sh", "-c", "stty raw -echo; exec cat"], stdin=line.slave, stdout=line.slave,
                                stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=pinned())
        time.sleep(0.2)
    else:
        proc = subprocess.Popen(["cat"], stdin=line.theirs, stdout=line.theirs, stderr=subprocess.DEVNULL,
                                preexec_fn=pinned())
        line.started()
    figure = []
    try:
        for n in range(rounds + 1):
            samples = []
            for i in range(keys):
                t0 = time.monotonic()
                line.send(b"x")
                _, _, got = line.read_until(1)
                samples.append(got - t0)
                time.sleep(0.005)
            if n:
                figure.append(statistics.median(samples))
    finally:
        line.close()
        stop(proc)
    return figure


def start_daemon_door(kind):
    """A door with no terminal of the sysop's, its console offered."""
    line = Line(kind)
    line.workdir = harness.workdir(remote_files())
    line.consoles = os.path.join(line.workdir, "consoles")
    os.mkdir(line.consoles, 0o700)
    env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_")}
    env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "BBSBOOK_COM1": line.spec,
                "BBSBOOK_CONSOLE": line.consoles})
    with open(os.devnull, "r+b") as null:
        proc = subprocess.Popen([harness.BIN, "door.cfg"], cwd=line.workdir, env=env, stdin=null, stdout=null,
                                stderr=null, pass_fds=line.child_fds, start_new_session=True, preexec_fn=pinned())
    line.started()
    line.read_until(MENU_END)
    line.quiet()
    return proc, line


def start_watcher(consoles):
    term = Terminal()
    env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_")}
    env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "BBSBOOK_CONSOLE": consoles})
    proc = subprocess.Popen([harness.BIN, "attach", "1"], env=env, stdin=term.slave, stdout=term.slave,
                            stderr=term.slave, start_new_session=True, preexec_fn=pinned())
    term.read_until(b"Time Left")
    return proc, term


def watched(kind, rounds, keys):
    """Each round's median time per key: the watched door, the other."""
    procs, lines = [], []
    watcher = term = None
    try:
        for _ in range(2):
            proc, line = start_daemon_door(kind)
            procs.append(proc)
            lines.append(line)
        watcher, term = start_watcher(lines[0].consoles)
        lines[0].term = term
        answers = record_answers(lines[0], term)
        times = [{k: [] for k in KEYS} for _ in lines]
        for n in range(rounds + 1):
            got = screens_round(lines, answers, keys)
            if n == 0:
                continue
            for side, (t, _) in enumerate(got):
                for k in KEYS:
                    times[side][k].append(t[k])
    finally:
        for line in lines:
            line.close()
        if watcher is not None:
            stop(watcher)
            term.close()
        for proc in procs:
            stop(proc)
    return times


def ratios(a, b):
    return [x / y for x, y in zip(a, b)]


def text(values, scale=1000.0, fmt="%.3f"):
    values = [v * scale for v in values]
    return (fmt + " (" + fmt + " .. " + fmt + ")") % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--keys", type=int, default=20)
    parser.add_argument("--cpu", type=int, default=None,
                        help="the processor of the doors and answerers (default: the last one allowed)")
    parser.add_argument("--against", default=None, help="a second door binary, measured beside the first")
    parser.add_argument("--kinds", default="socket,telnet,pty", help="the kinds of line, of socket, telnet, pty")
    parser.add_argument("--smoke", action="store_true", help="one round of a few keys, socket only")
    args = parser.parse_args()
    kinds = tuple(args.kinds.split(","))
    if args.smoke:
        args.rounds, args.keys, kinds = 1, 4, ("socket",)
    global PINNED
    allowed = sorted(os.sched_getaffinity(0))
    PINNED = args.cpu if args.cpu is not None else allowed[-1]
    others = [cpu for cpu in allowed if cpu != PINNED]
    if others:
        os.sched_setaffinity(0, {others[0]})  # the bench itself, off the doors' processor
    answerer = build_answerer()
    try:
        print("key to the last byte of the answer, ms; %d rounds of %d keys after a warm-up; "
              "median (lowest .. highest); doors and answerers on processor %d" % (args.rounds, args.keys, PINNED))
        for kind in kinds:
            times, reads, sizes = screens(kind, args.rounds, args.keys, answerer, args.against)
            door, base, paged = times[:3]
            door_reads, base_reads = reads[:2]
            for k in KEYS:
                print("  %-7s %s (%5d bytes): door %s in %s reads; one write() %s in %s reads; door / one write() "
                      "%s; door / the same after reading the listing where the door reads it %s" % (
                          kind, k.decode(), sizes[k], text(door[k]), text(door_reads[k], 1, "%.0f"), text(base[k]),
                          text(base_reads[k], 1, "%.0f"), text(ratios(door[k], base[k]), 1, "%.2f"),
                          text(ratios(door[k], paged[k]), 1, "%.2f")))
                if args.against:
                    other = times[3]
                    print("  %-7s %s: the door to compare against %s; its / one write() %s; door / it %s" % (
                        kind, k.decode(), text(other[k]), text(ratios(other[k], base[k]), 1, "%.2f"),
                        text(ratios(door[k], other[k]), 1, "%.2f")))
        print("key to echo in chat, ms (goal: at most 1)")
        for kind in kinds:
            to_caller, to_sysop, sysop_to_caller = echo(kind, args.rounds, args.keys)
            cat = cat_echo(kind, args.rounds, args.keys)
            print("  %-7s caller's key: at the caller %s, on the sysop's screen %s; sysop's key at the "
                  "caller %s; a byte through cat %s" % (kind, text(to_caller), text(to_sysop),
                                                       text(sysop_to_caller), text(cat)))
        print("key to the last byte, ms, doors with no sysop's terminal: one watched, one not")
        for kind in kinds:
            seen, unseen = watched(kind, args.rounds, args.keys)
            for k in KEYS:
                print("  %-7s %s: watched %s; not watched %s; watched / not %s" % (
                    kind, k.decode(), text(seen[k]), text(unseen[k]), text(ratios(seen[k], unseen[k]), 1, "%.2f")))
    finally:
        harness._cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
