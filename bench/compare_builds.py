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

With --writings all it does this for every writing of the shape in turn
(bench/make_input --list), one table per writing and a summary of the
ratios at the end, so that a change that pays for one writing and costs
for another shows; --writings SHAPE/WRITING,... runs the writings named.
--folder new runs each program in a new folder, so that it writes new
outputs rather than emptying those of the run before (with --dir on disk,
for changes to how the outputs are written).

whole_run.py gives the figures against the yardsticks; this one is for
telling whether a change to the simulator pays.

Usage: bench/compare_builds.py [--build DIR] [--shape S] [--rows N]
                               [--rounds R] [--cpu N | --cpus LIST] [--dir DIR]
                               [--folder same|new]
                               [--writings first|all|SHAPE/WRITING,...]
                               SIMULATOR...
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


def cpu_set(text):
    """The CPUs of a list such as "10-13" or "0,1,4": taskset's -c form."""
    cpus = set()
    for item in text.split(","):
        low, _, high = item.partition("-")
        cpus.update(range(int(low), int(high or low) + 1))
    return cpus


def run_once(executable, cpus, cwd):
    """Runs the executable in cwd pinned to the set `cpus`; gives (wall,
    user, sys), the CPU times summed over its threads."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.sched_setaffinity(0, cpus)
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


def run_in_new_folder(executable, cpus, work):
    """run_once in a new folder beside the input, which it reads through a
    symbolic link: the outputs are new files, as in a first run, rather than
    emptied old ones. The folder is removed after the run, untimed."""
    folder = tempfile.mkdtemp(prefix="run-", dir=work)
    try:
        os.symlink(os.path.join(work, "input.csv"),
                   os.path.join(folder, "input.csv"))
        return run_once(executable, cpus, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def outputs(cwd):
    result = []
    for name in ("outputX.csv", "outputZ.csv"):
        with open(os.path.join(cwd, name), "rb") as f:
            result.append(f.read())
    return result


def writings_to_run(build, shape, writings):
    """The inputs to compare on: the shape alone with ["first"], every
    writing of it with ["all"], or the writings named."""
    if writings == ["first"]:
        return [shape]
    listed = subprocess.run([os.path.join(build, "bench", "make_input"),
                             "--list"], check=True, capture_output=True,
                            text=True).stdout
    known = [line.split()[0] for line in listed.splitlines() if line.strip()]
    if writings == ["all"]:
        return [w for w in known if w.split("/")[0] == shape.split("/")[0]]
    for name in writings:
        if name not in known:
            sys.exit(f"unknown writing {name}; bench/make_input --list "
                     "gives them all")
    return list(writings)


def compare(args, executables, shape, where):
    """Times every executable on `shape`; gives {executable: [(wall, user,
    sys), ...]}, one per round."""
    work = tempfile.mkdtemp(prefix="compare-builds-", dir=where)
    try:
        with open(os.path.join(work, "input.csv"), "wb") as out:
            subprocess.run([os.path.join(args.build, "bench", "make_input"),
                            shape, str(args.rows)], stdout=out,
                           check=True)
        first_outputs = None
        for executable in executables:
            run_once(executable, args.cpus, work)  # warms the page cache
            got = outputs(work)
            if first_outputs is None:
                first_outputs = got
            elif got != first_outputs:
                print(f"{executable}: outputs differ from the first build's "
                      f"on {shape}")
        times = {e: [] for e in executables}
        for _ in range(args.rounds):
            order = executables[:]
            random.shuffle(order)
            for executable in order:
                if args.folder == "new":
                    times[executable].append(run_in_new_folder(
                        executable, args.cpus, work))
                else:
                    times[executable].append(
                        run_once(executable, args.cpus, work))
        return times
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/release",
                        help="where bench/make_input is")
    parser.add_argument("--shape", default="typical",
                        help="a shape or SHAPE/WRITING (bench/make_input "
                        "--list)")
    parser.add_argument("--writings", default="first",
                        metavar="first|all|SHAPE/WRITING,...",
                        help="'first' (the default): --shape as given; "
                        "'all': every writing of its shape; or the writings "
                        "named, separated by commas")
    parser.add_argument("--rows", type=int, default=2000000)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--cpu", type=int,
                        default=max(os.sched_getaffinity(0)))
    parser.add_argument("--cpus", metavar="LIST",
                        help="pin to these CPUs instead of one (taskset -c "
                        "form, e.g. 10-13): the run on that many cores")
    parser.add_argument("--dir",
                        help="where the input and outputs live (default: "
                        "/dev/shm, in memory); a directory on disk shows "
                        "what the file system's own work costs")
    parser.add_argument("--folder", choices=("same", "new"), default="same",
                        help="'same' (the default): every run in one folder, "
                        "emptying the outputs of the run before; 'new': each "
                        "run in a new folder, writing new outputs")
    parser.add_argument("simulators", nargs="+")
    args = parser.parse_args()

    args.cpus = cpu_set(args.cpus) if args.cpus else {args.cpu}
    executables = [os.path.abspath(s) for s in args.simulators]
    if len(set(executables)) != len(executables):
        sys.exit("give each executable once (copy it to compare it with itself)")
    where = args.dir
    if where is None and os.path.isdir("/dev/shm"):
        where = "/dev/shm"
    summary = {}
    for shape in writings_to_run(args.build, args.shape,
                                 args.writings.split(",")):
        times = compare(args, executables, shape, where)
        print(f"{shape}, {args.rows} rows, CPUs {sorted(args.cpus)}, "
              f"median of {args.rounds} rounds in shuffled order")
        print(f"{'build':40} {'wall s':>8} {'user s':>8} {'sys s':>8} "
              f"{'wall/first':>10} {'user/first':>10}")
        base = None
        summary[shape] = []
        for executable in executables:
            wall, user, system = (
                statistics.median(t[i] for t in times[executable])
                for i in range(3))
            if base is None:
                base = (wall, user)
            summary[shape].append((wall / base[0], user / base[1]))
            print(f"{executable[-40:]:40} {wall:8.4f} {user:8.4f} "
                  f"{system:8.4f} {wall / base[0]:10.3f} "
                  f"{user / base[1]:10.3f}")
    if len(summary) > 1 and len(executables) > 1:
        width = max(len(shape) for shape in summary)
        print()
        print("wall/first (user/first) of each build after the first, "
              "per writing")
        print(f"{'writing':<{width}} " + " ".join(
            f"{os.path.basename(e)[-18:]:>18}" for e in executables[1:]))
        for shape, ratios in summary.items():
            print(f"{shape:<{width}} " + " ".join(
                f"{wall:8.3f} ({user:.3f})".rjust(18)
                for wall, user in ratios[1:]))


if __name__ == "__main__":
    main()
