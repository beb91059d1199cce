#!/usr/bin/env python3
"""One file-log collector pass over a 32 MiB burst beside grep and wc on the same bytes, as ratios:

    bench/file_log_vs_grep.py [--bench build/bench/bench/file_log_collector_bench] [--rounds 9]

The burst is bench/mixed_log_lines.h: plain lines with about 1 % of two repeating error shapes, so
the collector's stop after 12 distinct shapes never comes and every byte is looked at. The
benchmark program (scripts/bench builds it) times the pass in-process, with the text appended to a
watched file before each pass, and `grep -ciE 'error|fail|fatal'` and `wc -l` as whole processes
over a file holding the same bytes. Each round runs the three one after another in one run of the
program, so that a change in the machine's load falls on all of them alike; the figures are the
medians over the rounds of each round's figures.

Two measures: wall time, which on a busy machine also counts the time the process waited for a
CPU, and CPU time (user + system): the pass's own thread for the collector, the child's resource
use for grep and wc. The load average before and after is printed with them.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAMES = {
    "collector": "BM_CollectorPassOver32MiB/real_time",
    "grep": "BM_GrepOver32MiB/real_time",
    "wc": "BM_WcLinesOver32MiB/real_time",
}


def one_round(bench, min_time):
    out = subprocess.run(
        [bench, "--benchmark_format=json", f"--benchmark_min_time={min_time}"],
        check=True, capture_output=True, text=True).stdout
    found = {b["name"]: b for b in json.loads(out)["benchmarks"]}
    figures = {}
    for key, name in NAMES.items():
        b = found[name]
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        wall = b["real_time"] * scale
        # Children report their own CPU time; the collector runs in the benchmark's thread.
        cpu = b["child_cpu"] * 1e3 if "child_cpu" in b else b["cpu_time"] * scale
        figures[key] = (wall, cpu)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=os.path.join(ROOT, "build", "bench", "bench", "file_log_collector_bench"))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--min-time", default="0.5", help="seconds per benchmark and round")
    args = parser.parse_args()
    if not os.access(args.bench, os.X_OK):
        sys.exit(f"{args.bench} is not built: scripts/bench file_log_collector_bench")

    load_before = os.getloadavg()
    rounds = [one_round(args.bench, args.min_time) for _ in range(args.rounds)]
    load_after = os.getloadavg()

    def median(key, index):
        return statistics.median(r[key][index] for r in rounds)

    def ratio(key, index):
        return statistics.median(r["collector"][index] / r[key][index] for r in rounds)

    print(f"{args.rounds} rounds; load average before {load_before[0]:.1f} {load_before[1]:.1f} "
          f"{load_before[2]:.1f}, after {load_after[0]:.1f} {load_after[1]:.1f} {load_after[2]:.1f} "
          f"on {os.cpu_count()} CPUs")
    print(f"{'':28}{'wall ms':>10}{'cpu ms':>10}")
    for key, label in (("collector", "collector pass"), ("grep", "grep -ciE 'error|fail|fatal'"), ("wc", "wc -l")):
        print(f"{label:28}{median(key, 0):10.1f}{median(key, 1):10.1f}")
    for key in ("grep", "wc"):
        print(f"collector / {key:16}{ratio(key, 0):10.2f}{ratio(key, 1):10.2f}")


if __name__ == "__main__":
    main()
