#!/usr/bin/python3
"""What idle doors cost the machine: wake-ups and CPU.

N remote doors (1, 20 and 100 by default), each with its caller on a socket
(fd:N, so each runs its device thread) and a pty as the sysop's terminal,
wait at their menus; beside them run N `sleep`s, started before the rounds
so that only their idle time is counted. Over a warm-up round and then
--rounds rounds of --round seconds, every thread of every process is read
from /proc: wake-ups are its voluntary context switches
(/proc/PID/task/TID/status), CPU its run time (/proc/PID/task/TID/schedstat,
the scheduler's own nanoseconds). Each figure is the median of the rounds
with their spread (lowest to highest).

Usage: bench/idle.py [--doors 1,20,100] [--round 2] [--rounds 5]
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402
from remote_caller import remote_files  # noqa: E402

MENU_END = b"Quit program, Return to BBS..."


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

    def seen(self, fd, text):
        with self.lock:
            return text in self.tails.get(fd, b"")

    def _run(self):
        while not self.stop:
            for key, _ in self.sel.select(0.2):
                try:
                    data = os.read(key.fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    self.sel.unregister(key.fd)
                    continue
                with self.lock:
                    self.tails[key.fd] = (self.tails[key.fd] + data)[-4096:]


class Doors:
    def __init__(self, count, drain):
        self.procs, self.fds = [], []
        work = harness.workdir(remote_files())
        env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_")}
        env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
        self.callers = []
        for _ in range(count):
            ours, theirs = socket.socketpair()
            master, slave = os.openpty()
            fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            drain.add(master)
            drain.add(ours.fileno())
            proc = subprocess.Popen([harness.BIN, "door.cfg"], cwd=work,
                                    env=dict(env, BBSBOOK_COM1="fd:%d" % theirs.fileno()),
                                    stdin=slave, stdout=slave, stderr=slave,
                                    pass_fds=(theirs.fileno(),), start_new_session=True)
            theirs.close()
            os.close(slave)
            self.procs.append(proc)
            self.callers.append(ours)
            self.fds.append(master)
        deadline = time.monotonic() + 30 + count * 0.2
        for ours in self.callers:
            while not drain.seen(ours.fileno(), MENU_END):
                if time.monotonic() > deadline:
                    raise AssertionError("a door did not show its menu")
                time.sleep(0.01)

    def close(self):
        for ours in self.callers:
            try:
                ours.sendall(b"Q")
            except OSError:
                pass
        for proc in self.procs:
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for ours in self.callers:
            ours.close()
        for fd in self.fds:
            os.close(fd)


class Sleeps:
    def __init__(self, count):
        self.procs = [subprocess.Popen(["sleep", "100000"]) for _ in range(count)]

    def close(self):
        for proc in self.procs:
            proc.kill()
            proc.wait()


def snapshot(procs):
    switches = cpu = 0
    for proc in procs:
        s, c = task_counters(proc.pid)
        switches += s
        cpu += c
    return switches, cpu


def spread(values, fmt):
    return (fmt + " (%s .. %s)") % (statistics.median(values), fmt % min(values), fmt % max(values))


def measure(count, round_s, rounds, drain):
    doors = Doors(count, drain)
    sleeps = Sleeps(count)
    try:
        time.sleep(1.0)  # the last frames drawn, the sleeps started
        results = {"door": ([], []), "sleep": ([], [])}
        for n in range(rounds + 1):  # round 0 warms up
            before = {"door": snapshot(doors.procs), "sleep": snapshot(sleeps.procs)}
            t0 = time.monotonic()
            time.sleep(round_s)
            elapsed = time.monotonic() - t0
            for name, procs in (("door", doors.procs), ("sleep", sleeps.procs)):
                s, c = snapshot(procs)
                if n == 0:
                    continue
                wakeups, cpu = results[name]
                wakeups.append((s - before[name][0]) / elapsed / count)
                cpu.append((c - before[name][1]) / 1e9 / elapsed * 100)
        if any(p.poll() is not None for p in doors.procs):
            raise AssertionError("a door ended while idle")
    finally:
        doors.close()
        sleeps.close()
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--doors", default="1,20,100")
    parser.add_argument("--round", type=float, default=2.0)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    drain = Drain()
    print("idle remote doors at the menu (socket caller, pty terminal), %d rounds of %.1f s after a "
          "warm-up round; median (lowest .. highest)" % (args.rounds, args.round))
    print("%6s  %-6s %28s %30s" % ("count", "", "wake-ups a second, per process", "CPU, all together, % of a core"))
    try:
        for count in (int(c) for c in args.doors.split(",")):
            results = measure(count, args.round, args.rounds, drain)
            for name in ("door", "sleep"):
                wakeups, cpu = results[name]
                print("%6d  %-6s %28s %30s" % (count, name, spread(wakeups, "%.2f"), spread(cpu, "%.3f")))
    finally:
        drain.stop = True
        harness._cleanup()
    return 0


if __name__ == "__main__":
    sys.exit(main())
