#!/usr/bin/python3
"""What one door costs the machine: memory, start-up time, heap over time.

1. Start-up: from starting the program until the first byte of the title
   screen reaches the caller (a socket, fd:N) and until the whole menu
   has, with the sysop's terminal on a pty; against starting /bin/true
   and waiting for it, in the same run.
2. Peak memory: VmHWM of a remote door that has shown every screen
   (menu, each listing page by page, About, chat, the help line), against
   `cat` on a pipe, in the same run.
3. Heap over a long driven door: the size and resident part of the
   [heap] mapping and VmRSS, sampled after a warm-up and then every few
   hundred menu cycles (listing, stop, About, menu, chat in and out).

Usage: bench/resources.py [--starts 20] [--cycles 1500]
Needs BBSBOOK_BIN (default <source>/build/bbsbook).
"""

import argparse
import os
import select
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402
from harness import Door, SocketCaller  # noqa: E402
from remote_caller import PAGE_PROMPT, TITLE, bbs_terminal, remote_files  # noqa: E402

MENU_END = b"Quit program, Return to BBS..."


def status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def heap_kb(pid):
    """(size, resident) of the [heap] mapping, in kB."""
    size = rss = 0
    in_heap = False
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            if "-" in line.split()[0] and len(line.split()) >= 5:
                in_heap = line.rstrip().endswith("[heap]")
            elif in_heap and line.startswith("Size:"):
                size = int(line.split()[1])
            elif in_heap and line.startswith("Rss:"):
                rss = int(line.split()[1])
    return size, rss


def drain(fd, stop):
    while not stop.is_set():
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                if not os.read(fd, 65536):
                    return
            except OSError:
                return


def one_start(work, env):
    """Seconds to the first caller byte and to the whole menu."""
    ours, theirs = socket.socketpair()
    master, slave = os.openpty()
    stop = threading.Event()
    drainer = threading.Thread(target=drain, args=(master, stop), daemon=True)
    drainer.start()
    full_env = dict(env, BBSBOOK_COM1="fd:%d" % theirs.fileno())
    t0 = time.perf_counter()
    proc = subprocess.Popen([harness.BIN, "door.cfg"], cwd=work, env=full_env, stdin=slave, stdout=slave,
                            stderr=slave, pass_fds=(theirs.fileno(),), start_new_session=True)
    theirs.close()
    got = b""
    first = None
    while MENU_END not in got:
        data = ours.recv(65536)
        if not data:
            raise AssertionError("the door ended before its menu")
        if first is None:
            first = time.perf_counter() - t0
        got += data
    menu = time.perf_counter() - t0
    ours.sendall(b"Q")
    proc.wait(10)
    stop.set()
    drainer.join(1)
    ours.close()
    for fd in (master, slave):
        os.close(fd)
    return first, menu


def baseline_start():
    t0 = time.perf_counter()
    subprocess.Popen(["/bin/true"]).wait()
    return time.perf_counter() - t0


def start_up(starts):
    work = harness.workdir(remote_files())
    env = {k: v for k, v in os.environ.items() if not k.startswith("BBSBOOK_COM")}
    env.update({"TERM": "xterm-256color", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
    one_start(work, env)  # warm the file cache
    firsts, menus, trues = [], [], []
    for _ in range(starts):
        first, menu = one_start(work, env)
        firsts.append(first)
        menus.append(menu)
        trues.append(baseline_start())
    return statistics.median(firsts), statistics.median(menus), statistics.median(trues)


def cat_hwm():
    proc = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    proc.stdin.write(b"x" * 100000)
    proc.stdin.flush()
    time.sleep(0.2)
    hwm = status_kb(proc.pid, "VmHWM")
    proc.stdin.close()
    proc.wait()
    return hwm


def every_screen(door, caller):
    for key in "1234":
        caller.send(key + "N")  # N: the rest without pausing, where it pauses
        caller.wait_for("Press [Q]uit or [M]enu...")
        caller.send("M")
        caller.wait_for(TITLE, row=3)
    caller.send("5")
    caller.wait_for("Thank you for using Bbs Book!", row=7)
    door.key("Home")
    door.wait_for("[F6] Take 5 Minutes", row=24)
    door.key("F10")
    caller.wait_for("[ Chat Mode ]", row=11)
    caller.send("Hello from the caller " * 10 + "\r")
    door.send("And the sysop answers " * 10 + "\r")
    door.settle(quiet=0.05)
    door.key("Esc")
    caller.send("M")
    caller.wait_for(TITLE, row=3)


def one_cycle(door, caller, n):
    caller.send("1")
    caller.wait_for(PAGE_PROMPT, row=23)
    caller.send("S5")
    caller.wait_for("Thank you for using Bbs Book!", row=7)
    if n % 10 == 0:
        door.key("F10")
        caller.wait_for("[ Chat Mode ]", row=11)
        caller.send("chat %d\r" % n)
        door.wait_for("chat %d" % n, row=12)
        door.key("Esc")
        caller.wait_for("Thank you for using Bbs Book!", row=7)
    caller.send("M")
    caller.wait_for(TITLE, row=3)


def memory(cycles):
    files = remote_files()
    for name in ("USA.dat", "Other.dat", "Misc.dat"):
        files[name] = harness.example(name)
    caller = bbs_terminal(SocketCaller(rows=23))
    door = Door(["door.cfg"], cwd=harness.workdir(files), caller=caller)
    samples = []
    try:
        caller.wait_for(TITLE, row=3, timeout=10)
        every_screen(door, caller)
        pid = door.proc.pid
        peak_after_every_screen = status_kb(pid, "VmHWM")
        step = max(1, cycles // 5)
        start = time.monotonic()
        for n in range(1, cycles + 1):
            one_cycle(door, caller, n)
            if n == 20 or n % step == 0:
                samples.append((n, status_kb(pid, "VmRSS"), *heap_kb(pid)))
        elapsed = time.monotonic() - start
        peak = status_kb(pid, "VmHWM")
        caller.send("Q")
        code = door.wait_exit(10)
    finally:
        door.close()
    return peak_after_every_screen, peak, samples, elapsed, code


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("--cycles", type=int, default=1500)
    args = parser.parse_args()
    try:
        first, menu, true = start_up(args.starts)
        baseline_hwm = cat_hwm()
        peak_screens, peak, samples, elapsed, code = memory(args.cycles)
    finally:
        harness._cleanup()

    print("start-up over %d starts (median):" % args.starts)
    print("  first byte at the caller  %.1f ms (goal: under 20 ms)" % (first * 1000))
    print("  whole menu at the caller  %.1f ms" % (menu * 1000))
    print("  /bin/true started, ended  %.1f ms; first byte / true = %.1fx" % (true * 1000, first / true))
    print("peak resident memory (VmHWM):")
    print("  door after every screen   %.1f MB (goal: under 8 MB)" % (peak_screens / 1024))
    print("  door after %d cycles    %.1f MB" % (args.cycles, peak / 1024))
    print("  cat on a pipe             %.1f MB; door / cat = %.1fx" %
          (baseline_hwm / 1024, peak / baseline_hwm))
    print("over %d menu cycles (%.0f s):" % (args.cycles, elapsed))
    print("  %8s %10s %12s %12s" % ("cycle", "VmRSS kB", "heap size kB", "heap rss kB"))
    for n, rss, size, hrss in samples:
        print("  %8d %10d %12d %12d" % (n, rss, size, hrss))
    first_sample, last_sample = samples[0], samples[-1]
    print("  growth from cycle %d to %d: VmRSS %+d kB, heap %+d kB" %
          (first_sample[0], last_sample[0], last_sample[1] - first_sample[1], last_sample[2] - first_sample[2]))
    print("door exit code after Q: %d" % code)
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
