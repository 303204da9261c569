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
checks that the simulator's outputs are byte-identical to plain_run's, in
which every not-a-number is first spelled "nan", as the simulator spells
it (operator<< writes "-nan" for one with its sign bit set).

Each shape has several writings (bench/make_input --list): --writings all
runs every writing of each shape given, one table row group per writing;
--writings SHAPE/WRITING ... runs those alone. By default only the first
writing of each shape runs, which is what the shape's name alone gives.

Where each run runs (--folder): "same", one folder for every run, so that
each run finds the outputs the run before it left there and pays for
emptying them, as a program run again in the same folder does; "new", a
new folder for every run, holding only the input (a hard link), so that
the run creates its outputs. The default is "same", and "both" for --cores.

Every program timed runs on one core, the same for all (taskset -c CPU):
by default the last core this script may use, or the one given with
--cpu; --cpu all lets them run anywhere. With --every-core (which --chart
turns on) the simulator also runs as a user runs it, on every CPU this
script may use, beside the rest.

--cores runs the simulator pinned to 1, 2 and 4 CPUs (--core-counts) and
to every CPU of --cpus (taskset -c with the first that many of them), and
the I/O floor, round after round in each folder mode; each run is shown as
its ratio to the one-CPU run and to the floor of the same round and mode,
and as the ratio of its time in the same folder to its time in a new one.

Usage: bench/whole_run.py [--build DIR] [--rows N] [--rounds R] [--shapes ...]
                          [--writings first|all|SHAPE/WRITING...]
                          [--folder same|new] [--chart SVG] [--cpu N|all]
                          [--every-core]
       bench/whole_run.py --memory [--memory-mb 1 1000]   (peak memory)
       bench/whole_run.py --cores [--rows N] [--cpus LIST]
                          [--core-counts 1 2 4] [--folder same|new|both]
                          [--shapes S] [--writings ...]
"""

import argparse
import os
import shlex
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


def make_input(build):
    return os.path.join(build, "bench", "make_input")


def generate(build, shape, rows, path):
    """Writes `rows` records of `shape` ("shape" or "shape/writing")."""
    with open(path, "wb") as out:
        subprocess.run([make_input(build), shape, str(rows)], stdout=out,
                       check=True)


def inputs_to_run(build, shapes, writings):
    """The inputs to generate, each a name make_input takes: the shapes
    alone with ["first"], every writing of each shape with ["all"], or the
    writings named."""
    if writings == ["first"]:
        return list(shapes)
    listed = subprocess.run([make_input(build), "--list"], check=True,
                            capture_output=True, text=True).stdout
    known = [line.split()[0] for line in listed.splitlines() if line.strip()]
    if writings == ["all"]:
        return [w for shape in shapes for w in known
                if w.split("/")[0] == shape]
    for name in writings:
        if name not in known:
            sys.exit(f"unknown writing {name}; bench/make_input --list "
                     "gives them all")
    return list(writings)


def floor_command(reference):
    """The I/O floor: reads the input and writes two files as large as the
    outputs, copies of the ones in `reference`."""
    x = shlex.quote(os.path.join(reference, "outputX.csv"))
    z = shlex.quote(os.path.join(reference, "outputZ.csv"))
    return (f"cat input.csv >/dev/null && cat {x} >outputX.csv && "
            f"cat {z} >outputZ.csv")


class Folders:
    """Where each timed run runs: in `mode` "same", always `work`, where the
    run before left its outputs; in "new", a new folder beside it holding
    only a hard link to `work`'s input.csv, removed (untimed) once the run
    is done. With `copies`, the folder also holds that many folders
    copy-1, copy-2, ... each with a hard link to the input, for as many
    runs at once."""

    def __init__(self, work, mode):
        self.work = work
        self.mode = mode
        self.count = 0

    def enter(self, copies=0):
        folder = self.work
        if self.mode == "new":
            self.count += 1
            folder = os.path.join(os.path.dirname(self.work),
                                  f"new-{self.count}")
            os.makedirs(folder)
            os.link(os.path.join(self.work, "input.csv"),
                    os.path.join(folder, "input.csv"))
        for k in range(1, copies + 1):
            copy = os.path.join(folder, f"copy-{k}")
            if not os.path.isdir(copy):
                os.makedirs(copy)
                os.link(os.path.join(self.work, "input.csv"),
                        os.path.join(copy, "input.csv"))
        return folder

    def leave(self, folder):
        if folder != self.work:
            shutil.rmtree(folder)


def timed(command, folders, shell=False, pinned=True, copies=0):
    """Runs `command` in the folder `folders` gives; as run() does."""
    folder = folders.enter(copies)
    try:
        return run(command, folder, shell, pinned)
    finally:
        folders.leave(folder)


# The simulator as a user runs it, not pinned: on every CPU of this script's
# affinity mask.
EVERY_CORE = "every core"


def contestants(build, reference, every_core=False):
    simulator = os.path.join(build, "simulator")
    plain = os.path.join(build, "bench", "plain_run")
    entries = [("simulator", [simulator], False)]
    if every_core:
        entries.append((EVERY_CORE, [simulator], False))
    entries.append(("plain", [plain], False))
    if shutil.which("mawk"):
        entries.append(("mawk", ["mawk", MAWK_PROGRAM, "input.csv"], False))
    entries.append(("I/O floor", floor_command(reference), True))
    return entries


def read(path):
    with open(path, "rb") as f:
        return f.read()


def take_reference(work, reference):
    """Moves plain_run's outputs from `work` into `reference`, with every
    not-a-number spelled "nan", as the simulator writes it: operator<<
    writes "-nan" for one whose sign bit is set, and which of them have it
    depends on how the model's operations were compiled (inf - inf)."""
    for name in ("outputX.csv", "outputZ.csv"):
        data = read(os.path.join(work, name))
        with open(os.path.join(reference, name), "wb") as f:
            f.write(data.replace(b"-nan", b"nan"))
        os.remove(os.path.join(work, name))


def bench_shape(build, shape, rows, rounds, root, folder_mode,
                every_core=False):
    work = os.path.join(root, "run")
    reference = os.path.join(root, "reference")
    for folder in (work, reference):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    input_path = os.path.join(work, "input.csv")
    generate(build, shape, rows, input_path)
    size = os.path.getsize(input_path)

    # The reference outputs, and the check that they are right. The
    # simulator's outputs stay in `work` for the first run there.
    run([os.path.join(build, "bench", "plain_run")], work)
    take_reference(work, reference)
    identical = True
    for pinned in ([False, True] if every_core else [True]):
        run([os.path.join(build, "simulator")], work, pinned=pinned)
        identical &= all(read(os.path.join(work, n)) ==
                         read(os.path.join(reference, n))
                         for n in ("outputX.csv", "outputZ.csv"))

    folders = Folders(work, folder_mode)
    entries = contestants(build, reference, every_core)
    times = {name: [] for name, _, _ in entries}
    memory = {name: 0 for name, _, _ in entries}
    for _ in range(rounds):
        for name, command, shell in entries:
            seconds, kib = timed(command, folders, shell,
                                 pinned=name != EVERY_CORE)
            times[name].append(seconds)
            memory[name] = max(memory[name], kib)
    median = {name: statistics.median(values) for name, values in times.items()}
    return size, identical, median, memory, times


def mb_per_s(size, seconds):
    return size / seconds / 1e6


def main_bench(args):
    root = tempfile.mkdtemp(prefix="simulator-bench-")
    try:
        inputs = inputs_to_run(args.build, args.shapes, args.writings)
        width = max(11, max(len(name) for name in inputs))
        source = source_commit(args.build)
        start_load = os.getloadavg()[0]
        print(f"commit {source}, {machine()}, load average {start_load:.2f} "
              "at the start")
        print(f"{args.rows} rows per input, median of {args.rounds} rounds, "
              f"page cache warm, {pinning(args.cpu)}, "
              f"{FOLDER_TEXT[args.folder]}")
        print(f"{'input':<{width}} {'MB':>6} {'program':<10} {'MB/s':>8} "
              f"{'sim. ratio':>10} {'per round':>13} {'peak KiB':>9}")
        all_identical = True
        speeds = {}
        for shape in inputs:
            size, identical, median, memory, times = bench_shape(
                args.build, shape, args.rows, args.rounds, root, args.folder,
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
                print(f"{shape:<{width}} {size / 1e6:6.1f} {name:<10} "
                      f"{mb_per_s(size, seconds):8.1f} {ratio:10.2f} "
                      f"{spread:>13} {memory[name]:9d}")
            print(f"{shape:<{width}} outputs identical to plain: "
                  f"{'yes' if identical else 'NO'}")
        print("sim. ratio: that program's median time over the simulator's "
              "(above 1: the simulator is faster); per round: the lowest and "
              "highest of that program's time over the simulator's in the "
              "same round")
        if args.every_core:
            print(f"{EVERY_CORE}: the simulator not pinned, on the "
                  f"{len(os.sched_getaffinity(0))} CPUs this script may use")
        if len(inputs) > 1:
            print_summary(inputs, speeds)
        print(f"load average {os.getloadavg()[0]:.2f} at the end")
        if args.chart:
            write_chart(args.chart, chart_title(args, source, start_load,
                                                os.getloadavg()[0]), speeds)
        return 0 if all_identical else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


def source_commit(build):
    """The commit of the source tree the build was configured from, with
    "+changes" when its files differ from that commit; "unknown" without
    git."""
    source = None
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    source = line.split("=", 1)[1].strip()
        commit = subprocess.run(["git", "-C", source, "rev-parse", "--short",
                                 "HEAD"], capture_output=True, text=True,
                                check=True).stdout.strip()
        changed = subprocess.run(["git", "-C", source, "status", "--porcelain",
                                  "--", "src", "CMakeLists.txt", "cmake"],
                                 capture_output=True, text=True,
                                 check=True).stdout.strip()
    except (OSError, TypeError, subprocess.CalledProcessError):
        return "unknown"
    return commit + ("+changes" if changed else "")


def machine():
    """The CPUs of this machine, as lscpu names them."""
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} CPUs of {model}"


def chart_title(args, source, start_load, end_load):
    every = len(os.sched_getaffinity(0))
    one = "any core" if args.cpu == "all" else f"CPU {args.cpu}"
    return (f"One core: each program pinned to {one} (taskset). Every core: "
            f"the simulator not pinned, on the {every} CPUs it may use.\n"
            f"{args.rows:,} rows per input, median of {args.rounds} rounds; "
            f"commit {source}, {machine()}, load average {start_load:.1f} "
            f"at the start, {end_load:.1f} at the end")


def print_summary(inputs, speeds):
    """One line per input: the simulator's ratio to each other program."""
    programs = [p for p in speeds[inputs[0]] if p != "simulator"]
    width = max(len(name) for name in inputs)
    print()
    print("the simulator's speed over each program's (median times)")
    print(f"{'input':<{width}} " + " ".join(f"{p:>10}" for p in programs))
    for shape in inputs:
        sim = speeds[shape]["simulator"]
        print(f"{shape:<{width}} " + " ".join(
            f"{sim / speeds[shape][p]:10.2f}" for p in programs))


# How the chart names each program, in the order of its bars.
CHART_LABELS = {
    EVERY_CORE: "simulator, every core (as run by default)",
    "simulator": "simulator, one core",
    "plain": "plain build, one core",
    "mawk": "mawk, one core",
    "I/O floor": "I/O floor (cat), one core",
}


def speed_text(value):
    return f"{value:.0f}" if value >= 10 else f"{value:.1f}"


def bar_text(program, speeds):
    """A bar's label: its MB/s and, for the simulator, how many times as
    fast as the one-core run or the plain build, from the same medians."""
    text = speed_text(speeds[program])
    if program == EVERY_CORE and speeds.get("simulator"):
        text += f"  ({speeds[program] / speeds['simulator']:.1f}× one core)"
    elif program == "simulator" and speeds.get("plain"):
        text += f"  ({speeds[program] / speeds['plain']:.1f}× the plain build)"
    return text


def write_chart(path, title, speeds):
    """Writes an SVG bar chart of `speeds`, {shape: {program: MB/s}}: one
    group of bars per shape, one bar per program, each labelled with its
    value and the simulator's with its ratios. The scale is linear from
    zero, so that the lengths of the bars compare as their speeds do."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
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
    figure, axes = plt.subplots(figsize=(9, 2.0 + 1.05 * len(shapes)))
    highest = max(v for shape in shapes for v in speeds[shape].values())
    for i, program in enumerate(programs):
        # Shapes from top to bottom, the programs of each in legend order.
        positions = [len(shapes) - 1 - k + ((len(programs) - 1) / 2 - i) * height
                     for k in range(len(shapes))]
        values = [speeds[shape].get(program, 0) for shape in shapes]
        bars = axes.barh(positions, values, height,
                         label=CHART_LABELS.get(program, program))
        axes.bar_label(bars, labels=[bar_text(program, speeds[shape])
                                     for shape in shapes],
                       fontsize=7, padding=2)
    # Room on the right for the longest bar's label.
    axes.set_xlim(0, highest * 1.3)
    axes.set_yticks(range(len(shapes)), reversed(shapes))
    axes.set_xlabel("MB/s of input, linear scale from 0 (longer is faster)")
    axes.set_title(title, fontsize=8)
    axes.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.11),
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


def parse_cpu_list(text):
    """The CPUs of a list as taskset -c takes it: "8-14", "0,2,4-6"."""
    cpus = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        if not low.isdigit() or (high and not high.isdigit()):
            sys.exit(f"--cpus takes a list such as 8-14 or 0,2,4-6, not {text}")
        cpus.extend(range(int(low), int(high or low) + 1))
    return sorted(set(cpus))


def cpu_list_text(cpus):
    return ",".join(str(cpu) for cpu in cpus)


def ratio_text(values):
    """The median of per-round ratios, and their lowest and highest."""
    return (f"{statistics.median(values):6.2f} "
            f"({min(values):.2f}-{max(values):.2f})")


def main_cores(args):
    """The simulator pinned to 1, 2, 4 and every CPU of the pool beside the
    I/O floor, in a new folder and in the same folder each round; every
    ratio is taken within one round and one folder mode, then the median
    over the rounds."""
    cpus = parse_cpu_list(args.cpus) if args.cpus else sorted(
        os.sched_getaffinity(0))
    counts = sorted({n for n in args.core_counts if 1 <= n <= len(cpus)}
                    | {1, len(cpus)})
    modes = ["new", "same"] if args.folder == "both" else [args.folder]
    simulator = os.path.join(args.build, "simulator")
    status = 0
    for shape in inputs_to_run(args.build, args.shapes or ["typical"],
                               args.writings):
        root = tempfile.mkdtemp(prefix="simulator-cores-")
        try:
            status |= cores_table(args, shape, cpus, counts, modes, simulator,
                                  root)
        finally:
            shutil.rmtree(root, ignore_errors=True)
    return status


def cores_table(args, shape, cpus, counts, modes, simulator, root):
    work = os.path.join(root, "run")
    reference = os.path.join(root, "reference")
    os.makedirs(work)
    os.makedirs(reference)
    generate(args.build, shape, args.rows, os.path.join(work, "input.csv"))
    size = os.path.getsize(os.path.join(work, "input.csv"))
    pin = ["taskset", "-c", cpu_list_text(cpus)]
    run(pin + [os.path.join(args.build, "bench", "plain_run")], work)
    take_reference(work, reference)

    entries = []
    for n in counts:
        label = f"{n} CPU{'s' if n > 1 else ''}"
        entries.append((label, ["taskset", "-c", cpu_list_text(cpus[:n]),
                                simulator], False))
    # The machine's own limit for n CPUs: n one-CPU runs at once, each on
    # one of them in a folder of its own, which share nothing but the
    # machine (its caches, memory, disk and the clock speed it keeps with
    # that many cores busy). Their n inputs over their time, against one
    # run alone, is what a run on n CPUs could reach with no cost of its
    # own for being spread.
    copies = {}
    for n in counts[1:]:
        label = f"{n} copies"
        copies[label] = n
        entries.append((label, " ".join(
            f"(cd copy-{k + 1} && exec taskset -c {cpus[k]} "
            f"{shlex.quote(simulator)}) &" for k in range(n)) + " wait", True))
    # The floor's cat runs one process at a time; it may use the same CPUs
    # as the widest run.
    entries.append(("I/O floor", pin + ["sh", "-c", floor_command(reference)],
                    False))
    one, floor = entries[0][0], entries[-1][0]

    # Every pinning gives the bytes of the plain build; the last check
    # leaves outputs in `work` for the first run in the same folder.
    identical = True
    for label, command, _ in entries:
        if label == floor or label in copies:
            continue
        run(command, work)
        identical &= all(read(os.path.join(work, n)) ==
                         read(os.path.join(reference, n))
                         for n in ("outputX.csv", "outputZ.csv"))

    folders = {mode: Folders(work, mode) for mode in modes}
    times = {(mode, label): [] for mode in modes for label, _, _ in entries}
    memory = {label: 0 for label, _, _ in entries}
    for round_number in range(args.rounds):
        # Every other round in the reverse order, so that a drift of the
        # machine's speed within a round does not favour one run.
        order = [(mode, entry) for mode in modes for entry in entries]
        if round_number % 2 == 1:
            order.reverse()
        for mode, (label, command, shell) in order:
            seconds, kib = timed(command, folders[mode], shell,
                                 copies=copies.get(label, 0))
            times[mode, label].append(seconds)
            memory[label] = max(memory[label], kib)

    print(f"{shape} input, {args.rows} rows ({size / 1e6:.1f} MB), CPUs "
          f"{cpu_list_text(cpus)} (the first N of them for N CPUs), median "
          f"of {args.rounds} rounds, page cache warm")
    for mode in modes:
        print(f"-- {FOLDER_TEXT[mode]}")
        print(f"{'run':<10} {'MB/s':>8} {'over one CPU':>19} "
              f"{'share of floor':>19} {'peak KiB':>9}")
        for label, _, _ in entries:
            mine = times[mode, label]
            inputs = copies.get(label, 1)
            over_one = [inputs * a / b for a, b in zip(times[mode, one], mine)]
            of_floor = [a / b for a, b in zip(times[mode, floor], mine)]
            if label in copies:
                print(f"{label:<10} {mb_per_s(inputs * size, statistics.median(mine)):8.1f} "
                      f"{ratio_text(over_one):>19} {'-':>19} {'-':>9}")
                continue
            print(f"{label:<10} {mb_per_s(size, statistics.median(mine)):8.1f} "
                  f"{ratio_text(over_one):>19} {ratio_text(of_floor):>19} "
                  f"{memory[label]:9d}")
    if len(modes) == 2:
        print("-- time in the same folder over time in a new folder, "
              "same round")
        for label, _, _ in entries:
            print(f"{label:<10} " + ratio_text(
                [a / b for a, b in zip(times["same", label],
                                       times["new", label])]))
    print("over one CPU: the one-CPU run's time over this run's; share of "
          "floor: the floor's time over this run's; each the median of the "
          "ratios within one round, (lowest-highest)")
    if copies:
        print("N copies: N one-CPU runs at once, one on each of the first N "
              "CPUs, in folders of their own; over one CPU: N times the "
              "one-CPU run's time over theirs, the machine's own limit for "
              "a run on N CPUs")
    print(f"outputs of every pinning identical to plain: "
          f"{'yes' if identical else 'NO'}")
    return 0 if identical else 1


FOLDER_TEXT = {
    "same": "each run in the folder the run before left its outputs in",
    "new": "each run in a new folder holding only the input",
}


def pinning(cpu):
    return "on any core" if cpu == "all" else f"all on core {cpu} (taskset)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--build", default=os.path.join(here, "..", "build",
                                                        "release"))
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--shapes", nargs="+", choices=SHAPES,
                        help="the shapes (default: all of them; typical "
                        "for --cores)")
    parser.add_argument("--writings", nargs="+", default=["first"],
                        metavar="first|all|SHAPE/WRITING",
                        help="'first' (the default): each shape's first "
                        "writing; 'all': every writing of each shape; or "
                        "the writings named (bench/make_input --list)")
    parser.add_argument("--folder", choices=["same", "new", "both"],
                        help="where each run runs: in the folder the run "
                        "before left its outputs in (same, the default), in "
                        "a new one (new), or, for --cores, both (the "
                        "default there)")
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--memory-mb", type=float, nargs="+",
                        default=[1, 1000],
                        help="input sizes for --memory, in MB")
    parser.add_argument("--cores", action="store_true",
                        help="the simulator on 1, 2, 4 and all CPUs of "
                        "--cpus against one CPU and the I/O floor (pins by "
                        "itself, whatever --cpu says)")
    parser.add_argument("--cpus",
                        help="for --cores: the CPUs to pin to, as taskset "
                        "-c takes them (default: every CPU this script may "
                        "use)")
    parser.add_argument("--core-counts", type=int, nargs="+",
                        default=[1, 2, 4],
                        help="for --cores: how many CPUs of --cpus each run "
                        "is pinned to, besides all of them")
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
    if args.writings != ["first"] and args.writings != ["all"] and (
            "first" in args.writings or "all" in args.writings):
        parser.error("--writings takes 'first', 'all' or names of writings")
    if args.cores:
        args.folder = args.folder or "both"
        return main_cores(args)
    if args.folder == "both":
        parser.error("--folder both is for --cores")
    args.folder = args.folder or "same"
    args.shapes = args.shapes or SHAPES
    if args.cpu != "all":
        if not args.cpu.isdigit():
            parser.error(f"--cpu takes a core number or 'all', not {args.cpu}")
        if not shutil.which("taskset"):
            sys.exit("taskset is needed to pin to one core (or use --cpu all)")
        PIN.extend(["taskset", "-c", args.cpu])
    return main_memory(args) if args.memory else main_bench(args)


if __name__ == "__main__":
    sys.exit(main())
