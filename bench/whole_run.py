#!/usr/bin/env python3
"""Whole-run benchmark: the simulator against its yardsticks, side by side.

For each input shape it generates a deterministic input.csv, then runs, in
turn and round after round, the simulator, the plain standard-streams build
of the same job (plain_run), mawk doing the job with printf "%g" (where
installed) and the I/O floor (cat reading the input and writing two files of
the outputs' size). It prints the median MB/s of input for each, the
simulator's ratio to each (with the lowest and highest ratio within one
round, which show how much the machine moved it), and each one's peak
resident memory. It also
checks that the simulator's outputs are byte-identical to plain_run's.

Every program timed runs on one core, the same for all (taskset -c CPU):
by default the last core this script may use, or the one given with
--cpu; --cpu all lets them run anywhere. With --every-core (which --chart
turns on) the simulator also runs as a user runs it, on every CPU this
script may use, beside the rest.

Usage: bench/whole_run.py [--build DIR] [--rows N] [--rounds R] [--shapes ...]
                          [--chart SVG] [--cpu N|all] [--every-core]
       bench/whole_run.py --memory [--memory-mb 1 1000]   (peak memory)
       bench/whole_run.py --cores [--rows N]   (every core against one core)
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


def run(command, cwd, shell=False, pinned=True):
    """Runs one command to the end; gives (seconds, peak resident KiB).

    The command runs under GNU time, which reports the peak: a child forked
    from this Python process would count Python's own memory as its peak,
    since the kernel keeps the peak across exec. Unless `pinned` is false,
    it runs pinned by PIN, and so does every process it starts."""
    if shell:
        command = ["sh", "-c", command]
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name]
                                + (PIN if pinned else []) + command, cwd=cwd,
                                stdin=subprocess.DEVNULL).returncode
        seconds = time.perf_counter() - start
        if status != 0:
            sys.exit(f"{command} failed with status {status}")
        return seconds, int(report.read().split()[-1])


def generate(build, shape, rows, path):
    with open(path, "wb") as out:
        subprocess.run([os.path.join(build, "bench", "make_input"), shape,
                        str(rows)], stdout=out, check=True)


# The simulator as a user runs it, not pinned: on every CPU of this script's
# affinity mask.
EVERY_CORE = "every core"


def contestants(build, work, every_core=False):
    simulator = os.path.join(build, "simulator")
    plain = os.path.join(build, "bench", "plain_run")
    entries = [("simulator", [simulator], False)]
    if every_core:
        entries.append((EVERY_CORE, [simulator], False))
    entries.append(("plain", [plain], False))
    if shutil.which("mawk"):
        entries.append(("mawk", ["mawk", MAWK_PROGRAM, "input.csv"], False))
    floor = ("cat input.csv >/dev/null && cat ../reference/outputX.csv "
             ">outputX.csv && cat ../reference/outputZ.csv >outputZ.csv")
    entries.append(("I/O floor", floor, True))
    return entries


def read(path):
    with open(path, "rb") as f:
        return f.read()


def bench_shape(build, shape, rows, rounds, root, every_core=False):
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
    identical = True
    for pinned in ([True, False] if every_core else [True]):
        run([os.path.join(build, "simulator")], work, pinned=pinned)
        identical &= all(read(os.path.join(work, n)) ==
                         read(os.path.join(reference, n))
                         for n in ("outputX.csv", "outputZ.csv"))

    entries = contestants(build, work, every_core)
    times = {name: [] for name, _, _ in entries}
    memory = {name: 0 for name, _, _ in entries}
    for _ in range(rounds):
        for name, command, shell in entries:
            seconds, kib = run(command, work, shell, pinned=name != EVERY_CORE)
            times[name].append(seconds)
            memory[name] = max(memory[name], kib)
    median = {name: statistics.median(values) for name, values in times.items()}
    return size, identical, median, memory, times


def mb_per_s(size, seconds):
    return size / seconds / 1e6


def main_bench(args):
    root = tempfile.mkdtemp(prefix="simulator-bench-")
    try:
        print(f"{args.rows} rows per shape, median of {args.rounds} rounds, "
              f"page cache warm, {pinning(args.cpu)}")
        print(f"{'shape':<11} {'MB':>6} {'program':<10} {'MB/s':>8} "
              f"{'sim. ratio':>10} {'per round':>13} {'peak KiB':>9}")
        all_identical = True
        speeds = {}
        for shape in args.shapes:
            size, identical, median, memory, times = bench_shape(
                args.build, shape, args.rows, args.rounds, root,
                args.every_core)
            all_identical &= identical
            speeds[shape] = {name: mb_per_s(size, seconds)
                             for name, seconds in median.items()}
            for name, seconds in median.items():
                ratio = median[name] / median["simulator"]
                # The ratio within each round, lowest to highest: how much
                # the machine moved it during the run.
                rounds = [other / sim for other, sim in
                          zip(times[name], times["simulator"])]
                spread = f"{min(rounds):.2f}-{max(rounds):.2f}"
                print(f"{shape:<11} {size / 1e6:6.1f} {name:<10} "
                      f"{mb_per_s(size, seconds):8.1f} {ratio:10.2f} "
                      f"{spread:>13} {memory[name]:9d}")
            print(f"{shape:<11} outputs identical to plain: "
                  f"{'yes' if identical else 'NO'}")
        print("sim. ratio: that program's median time over the simulator's "
              "(above 1: the simulator is faster); per round: the lowest and "
              "highest of that program's time over the simulator's in the "
              "same round")
        if args.every_core:
            print(f"{EVERY_CORE}: the simulator not pinned, on the "
                  f"{len(os.sched_getaffinity(0))} CPUs this script may use")
        if args.chart:
            write_chart(args.chart, f"{args.rows} rows per shape, median of "
                        f"{args.rounds} rounds; {pinning(args.cpu)}, every "
                        f"core: {len(os.sched_getaffinity(0))} CPUs", speeds)
        return 0 if all_identical else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


# How the chart names each program, in the order of its bars.
CHART_LABELS = {
    EVERY_CORE: "simulator, every core (as run by default)",
    "simulator": "simulator, one core",
    "plain": "plain standard-streams build, one core",
    "mawk": "mawk, one core",
    "I/O floor": "I/O floor (cat), one core",
}


def speed_text(value):
    return f"{value:.0f}" if value >= 10 else f"{value:.1f}"


def write_chart(path, title, speeds):
    """Writes an SVG bar chart of `speeds`, {shape: {program: MB/s}}: one
    group of bars per shape, one bar per program, each labelled with its
    value. The scale is logarithmic, so that the yardsticks' bars, some
    twenty times shorter than the simulator's, can still be read."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        from matplotlib.ticker import FuncFormatter
    except ImportError:
        sys.exit("--chart needs matplotlib: apt-get install python3-matplotlib "
                 "and run this script with /usr/bin/python3")
    # The same measurements give the same file: no date, fixed ids.
    plt.rcParams["svg.hashsalt"] = "simulator"
    shapes = list(speeds)
    measured = set().union(*(speeds[shape] for shape in shapes))
    programs = [p for p in CHART_LABELS if p in measured]
    programs += sorted(measured - set(programs))
    height = 0.84 / len(programs)
    figure, axes = plt.subplots(figsize=(9, 1.6 + 0.95 * len(shapes)))
    lowest = min(v for shape in shapes for v in speeds[shape].values() if v > 0)
    highest = max(v for shape in shapes for v in speeds[shape].values())
    for i, program in enumerate(programs):
        # Shapes from top to bottom, the programs of each in legend order.
        positions = [len(shapes) - 1 - k + ((len(programs) - 1) / 2 - i) * height
                     for k in range(len(shapes))]
        values = [speeds[shape].get(program, 0) for shape in shapes]
        bars = axes.barh(positions, values, height,
                         label=CHART_LABELS.get(program, program))
        axes.bar_label(bars, labels=[speed_text(v) for v in values],
                       fontsize=7, padding=2)
    axes.set_xscale("log")
    left, right = max(lowest / 2, 0.1), highest * 2
    axes.set_xlim(left, right)
    axes.set_xticks([t * 10 ** k for k in range(-1, 5) for t in (1, 2, 5)
                     if left <= t * 10 ** k <= right])
    axes.xaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
    axes.xaxis.set_minor_formatter(FuncFormatter(lambda v, _: ""))
    axes.set_yticks(range(len(shapes)), reversed(shapes))
    axes.set_xlabel("MB/s of input, logarithmic scale (longer is faster)")
    axes.set_title(title, fontsize=9)
    axes.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.13),
                ncol=3, frameon=False)
    axes.spines[["top", "right"]].set_visible(False)
    figure.tight_layout()
    figure.savefig(path, format="svg", metadata={"Date": None})
    print(f"chart written to {path}")


def main_memory(args):
    """Peak memory for each size in --memory-mb (1 MB and 1 GB unless told)
    of typical input, streamed through a named pipe into outputs that are
    /dev/null, so no disk is needed."""
    root = tempfile.mkdtemp(prefix="simulator-memory-")
    try:
        os.mkfifo(os.path.join(root, "input.csv"))
        for name in ("outputX.csv", "outputZ.csv"):
            os.symlink("/dev/null", os.path.join(root, name))
        # A typical row is about 16 bytes.
        for megabytes in args.memory_mb:
            label, rows = f"{megabytes:g} MB", int(megabytes * 62_500)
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


def first_cpu():
    return min(os.sched_getaffinity(0))


def main_cores(args):
    """The run on every core the process may use beside the same run pinned
    to two cores and to one (taskset -c, the first CPUs of the affinity
    mask) and the I/O floor, on typical input; median of alternating
    rounds."""
    root = tempfile.mkdtemp(prefix="simulator-cores-")
    try:
        work = os.path.join(root, "run")
        reference = os.path.join(root, "reference")
        os.makedirs(work)
        os.makedirs(reference)
        generate(args.build, "typical", args.rows, os.path.join(work,
                                                                 "input.csv"))
        size = os.path.getsize(os.path.join(work, "input.csv"))
        simulator = os.path.join(args.build, "simulator")
        one_core = ["taskset", "-c", str(first_cpu()), simulator]
        run(one_core, work)
        for name in ("outputX.csv", "outputZ.csv"):
            os.replace(os.path.join(work, name), os.path.join(reference, name))
        run([simulator], work)
        identical = all(read(os.path.join(work, n)) ==
                        read(os.path.join(reference, n))
                        for n in ("outputX.csv", "outputZ.csv"))
        floor = ("cat input.csv >/dev/null && cat ../reference/outputX.csv "
                 ">outputX.csv && cat ../reference/outputZ.csv >outputZ.csv")
        cpus = sorted(os.sched_getaffinity(0))
        entries = [("every core", [simulator], False)]
        if len(cpus) > 2:
            # As on a machine with two cores.
            entries.append(("two cores", ["taskset", "-c",
                                          f"{cpus[0]},{cpus[1]}", simulator],
                            False))
        entries += [("one core", one_core, False),
                    ("I/O floor", floor, True)]
        times = {name: [] for name, _, _ in entries}
        memory = {name: 0 for name, _, _ in entries}
        for _ in range(args.rounds):
            for name, command, shell in entries:
                seconds, kib = run(command, work, shell)
                times[name].append(seconds)
                memory[name] = max(memory[name], kib)
        median = {name: statistics.median(v) for name, v in times.items()}
        print(f"typical input, {args.rows} rows ({size / 1e6:.1f} MB), "
              f"{len(cpus)} CPUs, median of {args.rounds} rounds, page cache warm")
        print(f"{'run':<11} {'MB/s':>8} {'over one core':>14} "
              f"{'share of floor':>15} {'peak KiB':>9}")
        for name, seconds in median.items():
            print(f"{name:<11} {mb_per_s(size, seconds):8.1f} "
                  f"{median['one core'] / seconds:14.2f} "
                  f"{median['I/O floor'] / seconds:15.2f} "
                  f"{memory[name]:9d}")
        print(f"outputs of every core identical to one core: "
              f"{'yes' if identical else 'NO'}")
        return 0 if identical else 1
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
    parser.add_argument("--memory-mb", type=float, nargs="+",
                        default=[1, 1000],
                        help="input sizes for --memory, in MB")
    parser.add_argument("--cores", action="store_true",
                        help="every core against one core and the I/O floor "
                        "(pins by itself, whatever --cpu says)")
    parser.add_argument("--chart", metavar="SVG",
                        help="also write a bar chart of the speeds there "
                        "(turns on --every-core)")
    parser.add_argument("--every-core", action="store_true",
                        help="also run the simulator unpinned, on every CPU "
                        "this script may use, as a user runs it")
    parser.add_argument("--cpu", default=str(max(os.sched_getaffinity(0))),
                        help="the core every timed program runs on, or 'all' "
                        "(default: the last core available)")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.every_core |= args.chart is not None
    if args.cores:
        return main_cores(args)
    if args.cpu != "all":
        if not args.cpu.isdigit():
            parser.error(f"--cpu takes a core number or 'all', not {args.cpu}")
        if not shutil.which("taskset"):
            sys.exit("taskset is needed to pin to one core (or use --cpu all)")
        PIN.extend(["taskset", "-c", args.cpu])
    return main_memory(args) if args.memory else main_bench(args)


if __name__ == "__main__":
    sys.exit(main())
