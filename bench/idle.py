#!/usr/bin/python3
"""What idle doors cost the machine: wake-ups and CPU.

Doors wait with nothing to do: remote ones with their caller on a socket
(fd:N) or on a pty (a device path), or local ones (/L); at the menu, at a listing's page prompt, or in chat. Each has a
pty as the sysop's terminal. Beside them run as many `sleep`s, started
before the rounds so that only their idle time is counted. Over a warm-up
round and then --rounds rounds of --round seconds, every thread of every
process is read from /proc: wake-ups are its voluntary context switches
(/proc/PID/task/TID/status), CPU its run time (/proc/PID/task/TID/schedstat,
the scheduler's own nanoseconds). Each figure is the median of the rounds
with their spread (lowest .. highest).

Three tables: 1, 20 and 100 remote doors on sockets at their menus (--doors);
then one door for each kind of caller at each place where it waits; then
doors started as a BBS daemon starts them (standard streams on /dev/null,
no terminal of the sysop's), side by side with their console offered in
BBSBOOK_CONSOLE and no one attached, and without it (--consoles).

Usage: bench/idle.py [--doors 1,20,100] [--round 2] [--rounds 5] [--places]
                     [--no-places] [--consoles 1,20] [--smoke]
Needs BBSBOOK_BIN (default <source>/build/bbsbook).
"""

import argparse
import fcntl
import os
import selectors
import socket
import statistics
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402
from remote_caller import PAGE_PROMPT, remote_files  # noqa: E402

MENU_END = b"Quit program, Return to BBS..."
NAME_PROMPT = b"Please enter your name:"
CHAT = b"Chat Mode"
PAGE = PAGE_PROMPT.encode()


def task_counters(pid):
    """(voluntary context switches, CPU nanoseconds) of all threads of pid."""
    switches = cpu = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return 0, 0
    for task in tasks:
        base = "/proc/%d/task/%s/" % (pid, task)
        try:
            with open(base + "schedstat") as f:
                cpu += int(f.read().split()[0])
            with open(base + "status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        switches += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return switches, cpu


class Drain:
    """Reads every descriptor it is given on one thread, keeping the tail of
    each, so neither the doors' terminals nor their callers ever fill up."""

    def __init__(self):
        self.sel = selectors.DefaultSelector()
        self.tails = {}
        self.lock = threading.Lock()
        self.stop = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def add(self, fd):
        with self.lock:
            self.tails[fd] = b""
        self.sel.register(fd, selectors.EVENT_READ)

    def remove(self, fd):
        try:
            self.sel.unregister(fd)
        except (KeyError, ValueError):
            pass

    def seen(self, fd, text):
        with self.lock:
            return text in self.tails.get(fd, b"")

    def forget(self, fd):
        with self.lock:
            self.tails[fd] = b""

    def _run(self):
        while not self.stop:
            for key, _ in self.sel.select(0.2):
                try:
                    data = os.read(key.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    self.remove(key.fd)
                    continue
                with self.lock:
                    self.tails[key.fd] = (self.tails[key.fd] + data)[-4096:]


def wait_seen(drain, fd, text, deadline, what):
    while not drain.seen(fd, text):
        if time.monotonic() > deadline:
            raise AssertionError("a door did not show %s" % what)
        time.sleep(0.01)


class Door:
    """One door on a pty terminal; its caller on a socket, a pty, or none."""

    def __init__(self, caller, drain, work, env, daemon=False):
        self.caller_kind = caller
        self.drain = drain
        if daemon:
            # No terminal of the sysop's: the standard streams on /dev/null.
            self.master, slave = None, os.open(os.devnull, os.O_RDWR)
        else:
            self.master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            drain.add(self.master)
        self.ours = None        # the caller's descriptor we read and write
        self.caller_slave = None
        args, pass_fds, door_env = [harness.BIN, "door.cfg"], (), dict(env)
        if caller == "socket":
            self.sock, theirs = socket.socketpair()
            self.ours = self.sock.fileno()
            pass_fds = (theirs.fileno(),)
            door_env["BBSBOOK_COM1"] = "fd:%d" % theirs.fileno()
        elif caller == "pty":
            self.ours, self.caller_slave = os.openpty()
            tty.setraw(self.caller_slave)
            door_env["BBSBOOK_COM1"] = os.ttyname(self.caller_slave)
        else:
            args.append("/L")
        self.proc = subprocess.Popen(args, cwd=work, env=door_env, stdin=slave, stdout=slave, stderr=slave,
                                     pass_fds=pass_fds, start_new_session=True)
        if caller == "socket":
            theirs.close()
        os.close(slave)
        if self.ours is not None:
            drain.add(self.ours)

    def started(self, deadline):
        """Waits for the menu on the caller's side (the sysop's when local)."""
        if self.caller_kind == "local":
            wait_seen(self.drain, self.master, NAME_PROMPT, deadline, "its name prompt")
            os.write(self.master, b"Rita Okafor\r")
            wait_seen(self.drain, self.master, b"B O O K", deadline, "its menu")
        else:
            wait_seen(self.drain, self.ours, MENU_END, deadline, "its menu")

    def key(self, data):
        """A key from the caller (from the sysop's keyboard when local)."""
        fd = self.master if self.ours is None else self.ours
        os.write(fd, data)

    def go_to(self, place, deadline):
        screen = self.master if self.ours is None else self.ours
        if place == "page":
            self.drain.forget(screen)
            self.key(b"1")
            wait_seen(self.drain, screen, PAGE, deadline, "its page prompt")
        elif place == "chat":
            self.drain.forget(screen)
            os.write(self.master, harness.key("F10"))
            wait_seen(self.drain, screen, CHAT, deadline, "chat")

    def close(self):
        try:
            if self.proc.poll() is None:
                self.proc.terminate()
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.ours):
            if fd is not None:
                self.drain.remove(fd)
        if self.caller_kind == "socket":
            self.sock.close()
        elif self.caller_kind == "pty":
            os.close(self.ours)
            os.close(self.caller_slave)
        if self.master is not None:
            os.close(self.master)


def start_doors(count, caller, place, drain, console=None):
    """console: None for doors on a sysop's pty; "off" or "on" for doors
    started as a daemon starts them, without or with BBSBOOK_CONSOLE."""
    files = remote_files()
    if caller == "local":
        files["DOOR.SYS"] = harness.door_sys()
    work = harness.workdir(files)
    env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_")}
    env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
    doors = []
    try:
        for n in range(count):
            door_env = dict(env)
            if console == "on":
                # Each door a directory of its own: they all have node 1.
                consoles = os.path.join(work, "consoles%d" % n)
                os.mkdir(consoles, 0o700)
                door_env["BBSBOOK_CONSOLE"] = consoles
            doors.append(Door(caller, drain, work, door_env, daemon=console is not None))
        deadline = time.monotonic() + 30 + count * 0.3
        for door in doors:
            door.started(deadline)
        for door in doors:
            door.go_to(place, deadline)
    except BaseException:
        for door in doors:
            door.close()
        raise
    return doors


def snapshot(pids):
    switches = cpu = 0
    for pid in pids:
        s, c = task_counters(pid)
        switches += s
        cpu += c
    return switches, cpu


def spread(values, fmt):
    return (fmt + " (%s .. %s)") % (statistics.median(values), fmt % min(values), fmt % max(values))


def measure(count, caller, place, round_s, rounds, drain, console=None):
    """Per round: wake-ups a second per process, and CPU of all the
    processes together in percent of one core, for the doors and the sleeps."""
    doors = start_doors(count, caller, place, drain, console)
    sleeps = [subprocess.Popen(["sleep", "100000"]) for _ in range(count)]
    try:
        time.sleep(1.0)  # the last frames drawn, the sleeps started
        groups = {"door": [d.proc.pid for d in doors], "sleep": [p.pid for p in sleeps]}
        results = {name: ([], []) for name in groups}
        for n in range(rounds + 1):  # round 0 warms up
            before = {name: snapshot(pids) for name, pids in groups.items()}
            t0 = time.monotonic()
            time.sleep(round_s)
            elapsed = time.monotonic() - t0
            after = {name: snapshot(pids) for name, pids in groups.items()}
            if n == 0:
                continue
            for name in groups:
                wakeups, cpu = results[name]
                wakeups.append((after[name][0] - before[name][0]) / elapsed / count)
                cpu.append((after[name][1] - before[name][1]) / 1e9 / elapsed * 100)
        if any(d.proc.poll() is not None for d in doors):
            raise AssertionError("a door ended while idle")
    finally:
        for door in doors:
            door.close()
        for p in sleeps:
            p.kill()
            p.wait()
    return results


HEADER = "%6s %-7s %-5s %-6s %32s %32s"


def row(count, caller, place, name, results):
    wakeups, cpu = results[name]
    return HEADER % (count, caller, place, name, spread(wakeups, "%.2f"), spread(cpu, "%.3f"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--doors", default="1,20,100")
    parser.add_argument("--round", type=float, default=2.0)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--no-places", action="store_true", help="only the table of 1, 20 and 100 doors")
    parser.add_argument("--consoles", default="1,20",
                        help="counts of daemon-started doors, console offered or not ('' for none)")
    parser.add_argument("--smoke", action="store_true", help="one door, one short round: that it runs")
    args = parser.parse_args()
    if args.smoke:
        args.doors, args.round, args.rounds, args.no_places, args.consoles = "1", 0.3, 1, True, "1"
    drain = Drain()
    print("idle doors, %d rounds of %.1f s after a warm-up round; median (lowest .. highest)" %
          (args.rounds, args.round))
    print(HEADER % ("count", "caller", "at", "", "wake-ups a second, per process", "CPU of all, % of one core"))
    try:
        for count in (int(c) for c in args.doors.split(",")):
            results = measure(count, "socket", "menu", args.round, args.rounds, drain)
            for name in ("door", "sleep"):
                print(row(count, "socket", "menu", name, results), flush=True)
        if not args.no_places:
            for caller in ("socket", "pty", "local"):
                for place in ("menu", "page", "chat"):
                    results = measure(1, caller, place, args.round, args.rounds, drain)
                    print(row(1, caller, place, "door", results), flush=True)
        if args.consoles:
            print("started as a daemon (no sysop's terminal), at the menu: no console, then the console offered")
            for count in (int(c) for c in args.consoles.split(",")):
                for console in ("off", "on"):
                    results = measure(count, "socket", "menu", args.round, args.rounds, drain, console)
                    print(row(count, "socket", "console-" + console, "door", results), flush=True)
    finally:
        drain.stop = True
        harness._cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
