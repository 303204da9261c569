#!/usr/bin/env python3
"""Whole-run benchmark: the simulator against its yardsticks, side by side.

For each input shape it generates a deterministic input.csv, then runs, in
turn and round after round, the simulator, the plain standard-streams build
of the same job (plain_run), mawk doing the job with printf "%g" (where
installed) and the I/O floor (cat reading the input and writing two files of
the outputs' size). It prints the median MB/s of input for each, the
simulator's ratio to each, and each one's peak resident memory. It also
checks that the simulator's outputs are byte-identical to plain_run's.

Every program timed runs on one core, the same for all (taskset -c CPU):
by default the last core this script may use, or the one given with
--cpu; --cpu all lets them run anywhere.

Usage: bench/whole_run.py [--build DIR] [--rows N] [--rounds R] [--shapes ...]
                          [--cpu N|all]
       bench/whole_run.py --memory   (peak memory for 1 MB and 1 GB of input)
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SHAPES = ["typical", "full", "integers", "scientific", "messy"]

MAWK_PROGRAM = r"""
BEGIN { FS = "," }
{
  x1 = $1 + 0; x2 = $2 + 0
  printf "%s%g,%g", sep, x1, x2 > "outputX.csv"
  printf "%s%g,%g", sep, ((x1 - x2) + x2 * x2) + 5, (x1 * x2) + 5 > "outputZ.csv"
  sep = "\n"
}
"""


# The taskset prefix that pins every timed program to the same core; empty
# when they may run anywhere.
PIN = []


def run(command, cwd, shell=False):
    """Runs one command to the end; gives (seconds, peak resident KiB).

    The command runs under GNU time, which reports the peak: a child forked
    from this Python process would count Python's own memory as its peak,
    since the kernel keeps the peak across exec. It runs pinned by PIN, and
    so does every process it starts."""
    if shell:
        command = ["sh", "-c", command]
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name]
                                + PIN + command, cwd=cwd,
                                stdin=subprocess.DEVNULL).returncode
        seconds = time.perf_counter() - start
        if status != 0:
            sys.exit(f"{command} failed with status {status}")
        return seconds, int(report.read().split()[-1])


def generate(build, shape, rows, path):
    with open(path, "wb") as out:
        subprocess.run([os.path.join(build, "bench", "make_input"), shape,
                        str(rows)], stdout=out, check=True)


def contestants(build, work):
    simulator = os.path.join(build, "simulator")
    plain = os.path.join(build, "bench", "plain_run")
    entries = [("simulator", [simulator], False), ("plain", [plain], False)]
    if shutil.which("mawk"):
        entries.append(("mawk", ["mawk", MAWK_PROGRAM, "input.csv"], False))
    floor = ("cat input.csv >/dev/null && cat ../reference/outputX.csv "
             ">outputX.csv && cat ../reference/outputZ.csv >outputZ.csv")
    entries.append(("I/O floor", floor, True))
    return entries


def read(path):
    with open(path, "rb") as f:
        return f.read()


def bench_shape(build, shape, rows, rounds, root):
    work = os.path.join(root, "run")
    reference = os.path.join(root, "reference")
    for folder in (work, reference):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    input_path = os.path.join(work, "input.csv")
    generate(build, shape, rows, input_path)
    size = os.path.getsize(input_path)

    # The reference outputs, and the check that they are right.
    run([os.path.join(build, "bench", "plain_run")], work)
    for name in ("outputX.csv", "outputZ.csv"):
        os.replace(os.path.join(work, name), os.path.join(reference, name))
    run([os.path.join(build, "simulator")], work)
    identical = all(read(os.path.join(work, n)) == read(os.path.join(reference, n))
                    for n in ("outputX.csv", "outputZ.csv"))

    entries = contestants(build, work)
    times = {name: [] for name, _, _ in entries}
    memory = {name: 0 for name, _, _ in entries}
    for _ in range(rounds):
        for name, command, shell in entries:
            seconds, kib = run(command, work, shell)
            times[name].append(seconds)
            memory[name] = max(memory[name], kib)
    median = {name: statistics.median(values) for name, values in times.items()}
    return size, identical, median, memory


def mb_per_s(size, seconds):
    return size / seconds / 1e6


def main_bench(args):
    root = tempfile.mkdtemp(prefix="simulator-bench-")
    try:
        print(f"{args.rows} rows per shape, median of {args.rounds} rounds, "
              f"page cache warm, {pinning(args.cpu)}")
        print(f"{'shape':<11} {'MB':>6} {'program':<10} {'MB/s':>8} "
              f"{'sim. ratio':>10} {'peak KiB':>9}")
        all_identical = True
        for shape in args.shapes:
            size, identical, median, memory = bench_shape(
                args.build, shape, args.rows, args.rounds, root)
            all_identical &= identical
            for name, seconds in median.items():
                ratio = median[name] / median["simulator"]
                print(f"{shape:<11} {size / 1e6:6.1f} {name:<10} "
                      f"{mb_per_s(size, seconds):8.1f} {ratio:10.2f} "
                      f"{memory[name]:9d}")
            print(f"{shape:<11} outputs identical to plain: "
                  f"{'yes' if identical else 'NO'}")
        print("sim. ratio: that program's time over the simulator's "
              "(above 1: the simulator is faster)")
        return 0 if all_identical else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main_memory(args):
    """Peak memory for 1 MB and 1 GB of typical input, streamed through a
    named pipe into outputs that are /dev/null, so no disk is needed."""
    root = tempfile.mkdtemp(prefix="simulator-memory-")
    try:
        os.mkfifo(os.path.join(root, "input.csv"))
        for name in ("outputX.csv", "outputZ.csv"):
            os.symlink("/dev/null", os.path.join(root, name))
        # A typical row is about 16 bytes.
        for label, rows in (("1 MB", 62_500), ("1 GB", 62_500_000)):
            feeder = subprocess.Popen(
                f"'{os.path.join(args.build, 'bench', 'make_input')}' typical "
                f"{rows} > input.csv", cwd=root, shell=True)
            seconds, kib = run([os.path.join(args.build, "simulator")], root)
            feeder.wait()
            print(f"{label} of input: peak resident {kib} KiB "
                  f"({seconds:.1f} s)")
        return 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


def pinning(cpu):
    return "on any core" if cpu == "all" else f"all on core {cpu} (taskset)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "build",
                                                        "release"))
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--shapes", nargs="+", default=SHAPES, choices=SHAPES)
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--cpu", default=str(max(os.sched_getaffinity(0))),
                        help="the core every timed program runs on, or 'all' "
                        "(default: the last core available)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if args.cpu != "all":
        if not args.cpu.isdigit():
            parser.error(f"--cpu takes a core number or 'all', not {args.cpu}")
        if not shutil.which("taskset"):
            sys.exit("taskset is needed to pin to one core (or use --cpu all)")
        PIN.extend(["taskset", "-c", args.cpu])
    return main_memory(args) if args.memory else main_bench(args)


if __name__ == "__main__":
    sys.exit(main())
