#!/usr/bin/env python3
"""Overhead of one `mervane-cli scan --json` beside one scrape of a local prometheus-node-exporter,
and the time of `issues list --json` over 100,000 stored issues.

    bench/scan_vs_node_exporter.py [--cli build/bench/src/mervane-cli] [--runs 10]

scripts/bench builds the optimised binary in build/bench. Everything stays on 127.0.0.1: the scan's
latency target is a local HTTP server, it reads no event-log channels and watches three small log
files. The exporter is taken from PATH, or else unpacked from its Debian package into
build/bench/node-exporter (`apt-get download` and `dpkg-deb -x`: no maintainer scripts run, so no
system service is installed or started); this script starts it on a free loopback port and stops it.

Every program is timed as a whole process through bench/measure_child.c (compiled with cc into
build/bench): wall time, CPU time (user + system) and peak resident size from wait4. Started straight
from Python, a child's peak would count the Python process it was forked from. The exporter's CPU per
scrape is read from /proc before and after each scrape.
"""

import argparse
import glob
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

import loopback_server  # noqa: E402
import seed_store  # noqa: E402
from clirun import base_env  # noqa: E402
from settings_db import edit_settings  # noqa: E402

EXPORTER = "prometheus-node-exporter"
ISSUE_COUNT = 100_000
CLK_TCK = os.sysconf("SC_CLK_TCK")


class Usage:
    """Wall time, CPU time (user + system) and peak resident size of one finished child."""

    def __init__(self, wall, cpu, maxrss_kb, status):
        self.wall, self.cpu, self.maxrss_kb, self.status = wall, cpu, maxrss_kb, status


def build_launcher():
    """bench/measure_child.c, compiled once into build/bench."""
    source = os.path.join(ROOT, "bench", "measure_child.c")
    binary = os.path.join(ROOT, "build", "bench", "measure_child")
    if not os.path.exists(binary) or os.path.getmtime(binary) < os.path.getmtime(source):
        os.makedirs(os.path.dirname(binary), exist_ok=True)
        subprocess.run(["cc", "-O2", "-o", binary, source], check=True)
    return binary


LAUNCHER = None


def run_measured(argv, env=None, stdout=subprocess.DEVNULL):
    """Runs argv through the launcher: wall time here, CPU and peak RSS from wait4 in the launcher."""
    with tempfile.NamedTemporaryFile("r") as result:
        start = time.monotonic()
        proc = subprocess.run([LAUNCHER, result.name] + argv, env=env, stdout=stdout, stderr=subprocess.PIPE)
        wall = time.monotonic() - start
        fields = result.read().split()
    if proc.returncode != 0 or not fields or fields[0] != "0":
        sys.exit("%s failed: %s" % (" ".join(argv), proc.stderr.decode("utf-8", "replace")))
    status, utime_us, stime_us, maxrss_kb = (int(f) for f in fields)
    return Usage(wall, (utime_us + stime_us) / 1e6, maxrss_kb, status)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find_exporter():
    on_path = shutil.which(EXPORTER)
    if on_path:
        return on_path
    unpacked = os.path.join(ROOT, "build", "bench", "node-exporter")
    binary = os.path.join(unpacked, "usr", "bin", EXPORTER)
    if not os.path.exists(binary):
        print("%s not found: unpacking its Debian package into %s" % (EXPORTER, unpacked), flush=True)
        os.makedirs(unpacked, exist_ok=True)
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["apt-get", "download", EXPORTER], cwd=tmp, check=True,
                           stdout=subprocess.DEVNULL)
            [deb] = glob.glob(os.path.join(tmp, "*.deb"))
            subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    return binary


def proc_cpu_seconds(pid):
    """User + system CPU of every thread of a running process, from /proc/PID/stat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def proc_runtime_ns(pid):
    """Summed scheduler run time of all threads (nanoseconds, finer than the stat ticks)."""
    total = 0
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def proc_status_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def mb(kb):
    return "%.1f MB" % (kb / 1024)


def report(name, values, unit):
    print("  %-34s median %s  min %s  max %s" % (name, unit(statistics.median(values)), unit(min(values)),
                                                 unit(max(values))))


def report_usage(title, samples):
    print("%s (%d runs)" % (title, len(samples)))
    report("wall", [s.wall for s in samples], ms)
    report("CPU (user + system)", [s.cpu for s in samples], ms)
    report("peak RSS", [s.maxrss_kb for s in samples], mb)


def prepare_scan_dir(cli, env, data_dir, logs_dir, target):
    run_measured([cli, "--data-dir", data_dir, "issues", "list"], env)
    os.makedirs(logs_dir)
    files = []
    for i in range(3):
        path = os.path.join(logs_dir, "app%d.log" % i)
        with open(path, "w") as f:
            for n in range(200):
                f.write("2024-05-01 10:%02d:%02d INFO worker %d finished job %d\n" % (n // 60, n % 60, i, n))
        files.append(path)
    # The platform's default log folder stays out: the pass reads only these files (and the data
    # dir's own log, which a fresh store watches).
    edit_settings(data_dir, lambda s: s.update(latency_targets=[target], event_channels=[], file_log_paths=files,
                                               excluded_log_paths=["/var/log"]))
    return files


def append_lines(files, round_no):
    for i, path in enumerate(files):
        with open(path, "a") as f:
            for n in range(5):
                f.write("2024-05-02 11:%02d:%02d ERROR worker %d failed job %d: timeout\n" % (round_no % 60, n, i, n))
            f.write("2024-05-02 11:%02d:59 INFO worker %d idle\n" % (round_no % 60, i))


def bench_scan(cli, env, runs, tmp, server):
    data_dir = os.path.join(tmp, "scan-data")
    files = prepare_scan_dir(cli, env, data_dir, os.path.join(tmp, "logs"), server.target)
    argv = [cli, "--data-dir", data_dir, "scan", "--json"]
    run_measured(argv, env)  # the first pass only measures the new files
    samples = []
    for r in range(runs):
        append_lines(files, r)
        samples.append(run_measured(argv, env))
    return samples


def bench_exporter(binary, runs):
    port = free_port()
    proc = subprocess.Popen([binary, "--web.listen-address=127.0.0.1:%d" % port], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        url = "http://127.0.0.1:%d/metrics" % port
        deadline = time.monotonic() + 20
        while True:
            try:
                urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=1).read()
                break
            except OSError:
                if time.monotonic() > deadline or proc.poll() is not None:
                    sys.exit("%s did not start" % binary)
                time.sleep(0.1)
        started_rss = proc_status_kb(proc.pid, "VmRSS")
        ticks, runtimes, curls = [], [], []
        for _ in range(runs + 1):
            before_cpu, before_ns = proc_cpu_seconds(proc.pid), proc_runtime_ns(proc.pid)
            curls.append(run_measured(["curl", "-s", "-o", "/dev/null", url]))
            ticks.append(proc_cpu_seconds(proc.pid) - before_cpu)
            runtimes.append((proc_runtime_ns(proc.pid) - before_ns) / 1e9)
        first = (ticks[0], runtimes[0])
        return {
            "first": first,
            "ticks": ticks[1:],
            "runtimes": runtimes[1:],
            "curls": curls[1:],
            "rss_started": started_rss,
            "rss": proc_status_kb(proc.pid, "VmRSS"),
            "hwm": proc_status_kb(proc.pid, "VmHWM"),
        }
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def bench_issue_list(cli, env, runs, tmp):
    data_dir = os.path.join(tmp, "list-data")
    run_measured([cli, "--data-dir", data_dir, "issues", "list"], env)
    kinds = [("threshold", "performance"), ("eventlog:System", "stability"),
             ("filelog:/var/log/app/service.log", "other")]
    rows = []
    for n in range(ISSUE_COUNT):
        source, category = kinds[n % 3]
        # File-log evidence as the scan stores it, log time included (so opening the store has
        # nothing to back-fill).
        evidence = ("Path: /var/log/app/service.log\nLogTime: 2024-05-01T10:00:00+00:00\n\n"
                    "2024-05-01 10:00:00 ERROR job %d failed: timeout" % n) if source.startswith("filelog:") else None
        rows.append(seed_store.issue_row("id-%06d" % n, "Issue number %d" % n, source,
                                         ["critical", "warning", "info"][n % 3], category, count=1 + n % 17,
                                         recommendations=["Restart the service", "Check the log"],
                                         evidence=evidence))
    seed_store.insert_issues(data_dir, rows)
    argv = [cli, "--data-dir", data_dir, "issues", "list", "--json"]
    return [run_measured(argv, env) for _ in range(runs)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "bench", "src", "mervane-cli"))
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.path.exists(cli):
        sys.exit("%s not found: build it with scripts/bench (or give --cli)" % cli)
    exporter = find_exporter()
    global LAUNCHER
    LAUNCHER = build_launcher()
    baseline = [run_measured(["/bin/true"]) for _ in range(args.runs)]
    loading = [run_measured([cli, "--version"]) for _ in range(args.runs)]

    with tempfile.TemporaryDirectory(prefix="mervane-bench-") as tmp:
        env = base_env(tmp)
        server = loopback_server.LoopbackServer()
        try:
            scans = bench_scan(cli, env, args.runs, tmp, server)
        finally:
            server.close()
        scrape = bench_exporter(exporter, args.runs)
        lists = bench_issue_list(cli, env, max(3, args.runs // 2), tmp)

    scan_cpu = statistics.median(s.cpu for s in scans)
    scan_rss = statistics.median(s.maxrss_kb for s in scans)
    scrape_cpu = statistics.median(scrape["runtimes"])
    report_usage("/bin/true, the cost of starting any process here", baseline)
    report_usage("mervane-cli --version, the cost of loading the program and its libraries", loading)
    report_usage("mervane-cli scan --json (loopback target, no channels, 3 watched files)", scans)
    print("%s, one scrape of /metrics (%d scrapes after a first one)" % (EXPORTER, len(scrape["ticks"])))
    print("  first scrape CPU                   %s (stat ticks), %s (schedstat)" %
          (ms(scrape["first"][0]), ms(scrape["first"][1])))
    report("exporter CPU per scrape (stat)", scrape["ticks"], ms)
    report("exporter CPU per scrape (schedstat)", scrape["runtimes"], ms)
    report("curl wall", [c.wall for c in scrape["curls"]], ms)
    report("curl CPU", [c.cpu for c in scrape["curls"]], ms)
    print("  exporter RSS                       %s at start, %s after the scrapes, peak %s" %
          (mb(scrape["rss_started"]), mb(scrape["rss"]), mb(scrape["hwm"])))
    report_usage("mervane-cli issues list --json over %d stored issues" % ISSUE_COUNT, lists)
    print("targets")
    checks = [
        ("scan CPU <= half the exporter's CPU per scrape", scan_cpu, scrape_cpu / 2, ms),
        ("scan peak RSS <= half the exporter's RSS", scan_rss, scrape["rss"] / 2, mb),
        ("issues list --json wall < 1 s", statistics.median(s.wall for s in lists), 1.0, ms),
    ]
    for name, value, limit, unit in checks:
        print("  %-48s %s vs %s  %s" % (name, unit(value), unit(limit), "met" if value <= limit else "MISSED"))


if __name__ == "__main__":
    main()
