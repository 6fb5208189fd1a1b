#!/usr/bin/python3
"""What a door waiting at its menu costs, and how fast it answers a key.

1. Idle CPU: the real binary, logged on locally in a pty, sits at the menu
   for a fixed wall time; its CPU time (all threads) is set
   against that of `sleep` over the same wall time, run in the same way.
2. Key-to-screen latency: the time from writing a key to the door's pty
   until the sysop's screen (pyte) shows the page it leads to, against the
   round trip of a byte through `cat` on a raw pty.

Usage: bench/idle_cpu.py [--seconds 5] [--rounds 20]
Needs BBSBOOK_BIN (default <source>/build/bbsbook).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402

def cpu_seconds(pid):
    """CPU time of a live process, summed over its threads, in nanosecond
    resolution (the scheduler's own account, not clock ticks)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def sleep_cpu(seconds):
    """CPU seconds that `sleep` itself used over the wall time."""
    proc = subprocess.Popen(["sleep", str(seconds)])
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    return usage.ru_utime + usage.ru_stime


def door_at_menu():
    files = {"door.cfg": harness.door_cfg("GAP", ".")}
    for name in ("Local.dat", "USA.dat", "Other.dat", "Misc.dat"):
        files[name] = harness.example(name)
    door = harness.Door(["door.cfg", "/L"], cwd=harness.workdir(files))
    door.wait_for("Please enter your name:")
    door.send("Rita Okafor\r")
    door.wait_for("*** B O O K ***", row=3)
    door.settle()
    return door


def idle_cpu(door, seconds):
    before = cpu_seconds(door.proc.pid)
    time.sleep(seconds)
    return cpu_seconds(door.proc.pid) - before


def door_latency(door, rounds):
    """Seconds from a key to the screen it leads to, About and menu in turn."""
    samples = []
    for _ in range(rounds):
        for key, text, row in (("5", "Thank you for using Bbs Book!", 7), ("M", "*** B O O K ***", 3)):
            start = time.monotonic()
            door.send(key)
            door.wait_for(text, row=row)
            samples.append(time.monotonic() - start)
            door.settle(quiet=0.05)
    return samples


def cat_latency(rounds):
    """Seconds for one byte through `cat` on a raw pty and onto a pyte screen,
    read the same way as the door's output."""
    master, slave = os.openpty()
    proc = subprocess.Popen(["sh", "-c", "stty raw -echo; exec cat"], stdin=slave, stdout=slave,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    side = harness._Side(80, 25, "utf-8", "cat")
    reader = harness._start_reader(master, side)
    time.sleep(0.2)
    samples = []
    try:
        for _ in range(rounds * 2):
            seen = len(side.raw)
            start = time.monotonic()
            os.write(master, b"x")
            side.wait_until(lambda: len(side.raw) > seen, what="the echo")
            samples.append(time.monotonic() - start)
            time.sleep(0.01)
    finally:
        proc.kill()
        proc.wait()
        side.close_feed()
        reader.join(1)
        os.close(master)
        os.close(slave)
    return samples


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--rounds", type=int, default=20)
    args = parser.parse_args()

    door = door_at_menu()
    try:
        door_cpu = idle_cpu(door, args.seconds)
        baseline_cpu = sleep_cpu(args.seconds)
        latencies = door_latency(door, args.rounds)
        door.send("Q")
        code = door.wait_exit()
    finally:
        door.close()
        harness._cleanup()
    cat = cat_latency(args.rounds)

    share = door_cpu / args.seconds * 100
    base_share = baseline_cpu / args.seconds * 100
    print("idle at the menu for %.1f s wall:" % args.seconds)
    print("  door   %.3f s CPU = %.2f%% of a core" % (door_cpu, share))
    print("  sleep  %.3f s CPU = %.2f%% of a core" % (baseline_cpu, base_share))
    print("  door - sleep: %.2f%% of a core (goal: under 1%%)" % (share - base_share))
    med, p90 = statistics.median(latencies), sorted(latencies)[int(len(latencies) * 0.9) - 1]
    cmed = statistics.median(cat)
    print("key to screen over %d keys: median %.1f ms, 90th percentile %.1f ms" %
          (len(latencies), med * 1000, p90 * 1000))
    print("  byte through cat on a raw pty: median %.2f ms; door / cat = %.0fx" %
          (cmed * 1000, med / cmed if cmed else float("inf")))
    print("door exit code after Q: %d" % code)
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
