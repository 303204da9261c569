#!/usr/bin/env python3
"""Compares builds of the simulator side by side, for changes of a few percent.

Runs each given simulator executable on the same generated input, pinned to
one core, round after round in a new random order each round, and prints
the median wall, user and system time of each and its ratio to the first
one's. The input and the outputs live in memory (/dev/shm when there is
one), so that the writeback of earlier rounds' outputs to disk does not add
to the times, and the CPU times come from the kernel's accounting of each
child (wait4), finer than /usr/bin/time's hundredths. It also checks that
every build writes the same outputs as the first.

whole_run.py gives the figures against the yardsticks; this one is for
telling whether a change to the simulator pays.

Usage: bench/compare_builds.py [--build DIR] [--shape S] [--rows N]
                               [--rounds R] [--cpu N] [--dir DIR] SIMULATOR...
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(executable, cpu, cwd):
    """Runs the executable in cwd pinned to cpu; gives (wall, user, sys)."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.sched_setaffinity(0, {cpu})
            fd = os.open(os.devnull, os.O_RDONLY)
            os.dup2(fd, 0)
            os.execv(executable, [executable])
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{executable} failed with status {status}")
    return wall, usage.ru_utime, usage.ru_stime


def outputs(cwd):
    result = []
    for name in ("outputX.csv", "outputZ.csv"):
        with open(os.path.join(cwd, name), "rb") as f:
            result.append(f.read())
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release",
                        help="where bench/make_input is")
    parser.add_argument("--shape", default="typical")
    parser.add_argument("--rows", type=int, default=2000000)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--cpu", type=int,
                        default=max(os.sched_getaffinity(0)))
    parser.add_argument("--dir",
                        help="where the input and outputs live (default: "
                        "/dev/shm, in memory); a directory on disk shows "
                        "what the file system's own work costs")
    parser.add_argument("simulators", nargs="+")
    args = parser.parse_args()

    executables = [os.path.abspath(s) for s in args.simulators]
    if len(set(executables)) != len(executables):
        sys.exit("give each executable once (copy it to compare it with itself)")
    where = args.dir
    if where is None and os.path.isdir("/dev/shm"):
        where = "/dev/shm"
    work = tempfile.mkdtemp(prefix="compare-builds-", dir=where)
    try:
        with open(os.path.join(work, "input.csv"), "wb") as out:
            subprocess.run([os.path.join(args.build, "bench", "make_input"),
                            args.shape, str(args.rows)], stdout=out,
                           check=True)
        first_outputs = None
        for executable in executables:
            run_once(executable, args.cpu, work)  # warms the page cache
            got = outputs(work)
            if first_outputs is None:
                first_outputs = got
            elif got != first_outputs:
                print(f"{executable}: outputs differ from the first build's")
        times = {e: [] for e in executables}
        for _ in range(args.rounds):
            order = executables[:]
            random.shuffle(order)
            for executable in order:
                times[executable].append(run_once(executable, args.cpu, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{args.shape}, {args.rows} rows, core {args.cpu}, "
          f"median of {args.rounds} rounds in shuffled order")
    print(f"{'build':40} {'wall s':>8} {'user s':>8} {'sys s':>8} "
          f"{'wall/first':>10} {'user/first':>10}")
    base = None
    for executable in executables:
        wall, user, system = (statistics.median(t[i] for t in times[executable])
                              for i in range(3))
        if base is None:
            base = (wall, user)
        print(f"{executable[-40:]:40} {wall:8.4f} {user:8.4f} {system:8.4f} "
              f"{wall / base[0]:10.3f} {user / base[1]:10.3f}")


if __name__ == "__main__":
    main()
