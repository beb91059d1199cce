#!/usr/bin/env python3
"""The footprint of mervane-cli beside its peers, measured side by side in one run and given as ratios:

    bench/scan_vs_node_exporter.py [--cli build/bench/src/mervane-cli] [--runs 10] [--passes 12]

- `watch --interval 2`: CPU per pass and resident set after the passes, against one scrape of a
  running prometheus-node-exporter and that exporter's resident set;
- one-shot `scan --json`: CPU and peak resident set, against one-shot Glances
  (`--stdout cpu.total,mem.percent --stop-after 1`);
- `--version`, the cost of loading the program, against `/bin/true`, the cost of any process;
- `issues list` (text) over 10,000 stored issues, and its `--json` form.

scripts/bench builds the optimised binary in build/bench. Everything stays on 127.0.0.1: the latency
target is a local HTTP server, no event-log channels are read and three small log files are watched
(lines are appended before each pass, so each pass has new lines to read). The exporter is taken from
PATH, or else unpacked from its Debian package into build/bench/node-exporter (`apt-get download`
and `dpkg-deb -x`: no maintainer scripts run, so no system service is installed or started); this
script starts it on a free loopback port and stops it. Glances comes from PATH (`apt-get install
glances`); without it that comparison is skipped. It runs with its update check off and, where
`unshare -n` is allowed, in a network namespace of its own that has only the loopback device.

One-shot programs are timed as whole processes through bench/measure_child.c (compiled with cc into
build/bench): wall time, CPU time (user + system) and peak resident size from wait4. Started straight
from Python, a child's peak would count the Python process it was forked from. The CPU of the two
running processes (watch, exporter) is read from the scheduler: the process CPU clock
(clock_getcpuclockid), the same run time that /proc/PID/task/*/schedstat shows per thread, but also
counting threads that have ended (each latency probe runs in a thread of its own).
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
GLANCES = ["glances", "--stdout", "cpu.total,mem.percent", "--stop-after", "1", "--disable-check-update"]
ISSUE_COUNT = 10_000
WATCH_INTERVAL = 2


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


def run_measured(argv, env=None, stdout=subprocess.DEVNULL, isolated=False):
    """Runs argv through the launcher: wall time here, CPU and peak RSS from wait4 in the launcher.
    isolated: the launcher and argv run in a network namespace that has only a loopback device."""
    with tempfile.NamedTemporaryFile("r") as result:
        command = [LAUNCHER, result.name] + argv
        if isolated:
            command = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh"] + command
        start = time.monotonic()
        proc = subprocess.run(command, env=env, stdout=stdout, stderr=subprocess.PIPE)
        wall = time.monotonic() - start
        fields = result.read().split()
    if proc.returncode != 0 or not fields or fields[0] != "0":
        sys.exit("%s failed: %s" % (" ".join(argv), proc.stderr.decode("utf-8", "replace")))
    status, utime_us, stime_us, maxrss_kb = (int(f) for f in fields)
    return Usage(wall, (utime_us + stime_us) / 1e6, maxrss_kb, status)


def can_isolate():
    try:
        return subprocess.run(["unshare", "-n", "sh", "-c", "ip link set lo up"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0
    except OSError:
        return False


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


def process_cpu_seconds(pid):
    """Scheduler run time of every thread the process has had, ended ones included: the process CPU
    clock of another process, as clock_getcpuclockid(pid) makes it (CPUCLOCK_SCHED)."""
    return time.clock_gettime(((~pid) << 3) | 2)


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


def spread(values, unit):
    return "median %s (%s to %s)" % (unit(statistics.median(values)), unit(min(values)), unit(max(values)))


def report(name, values, unit):
    print("  %-30s %s" % (name, spread(values, unit)))


def report_usage(title, samples):
    print("%s, %d runs" % (title, len(samples)))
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


def bench_scan(cli, env, runs, tmp, target):
    data_dir = os.path.join(tmp, "scan-data")
    files = prepare_scan_dir(cli, env, data_dir, os.path.join(tmp, "scan-logs"), target)
    argv = [cli, "--data-dir", data_dir, "scan", "--json"]
    run_measured(argv, env)  # the first pass only measures the new files
    samples = []
    for r in range(runs):
        append_lines(files, r)
        samples.append(run_measured(argv, env))
    return samples


def bench_watch(cli, env, passes, tmp, target):
    """CPU of each pass of one running `watch` (between two printed lines) and its resident set at
    the end. Lines are appended to the watched files right after each pass's line."""
    data_dir = os.path.join(tmp, "watch-data")
    files = prepare_scan_dir(cli, env, data_dir, os.path.join(tmp, "watch-logs"), target)
    proc = subprocess.Popen([cli, "--data-dir", data_dir, "watch", "--interval", str(WATCH_INTERVAL)], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        marks = []
        for n in range(passes + 1):
            if not proc.stdout.readline():
                sys.exit("watch ended after %d passes" % n)
            marks.append(process_cpu_seconds(proc.pid))
            append_lines(files, n)
        return {
            "first": marks[0],
            "passes": [b - a for a, b in zip(marks, marks[1:])],
            "rss": proc_status_kb(proc.pid, "VmRSS"),
            "hwm": proc_status_kb(proc.pid, "VmHWM"),
        }
    finally:
        proc.terminate()
        proc.wait(timeout=10)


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
        scrapes = []
        for _ in range(runs + 1):
            before = process_cpu_seconds(proc.pid)
            run_measured(["curl", "-s", "-o", "/dev/null", url])
            scrapes.append(process_cpu_seconds(proc.pid) - before)
        return {
            "first": scrapes[0],
            "scrapes": scrapes[1:],
            "rss": proc_status_kb(proc.pid, "VmRSS"),
            "hwm": proc_status_kb(proc.pid, "VmHWM"),
        }
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def bench_glances(runs, isolated):
    if not shutil.which(GLANCES[0]):
        return None
    return [run_measured(GLANCES, isolated=isolated) for _ in range(runs)]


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
    text = [run_measured([cli, "--data-dir", data_dir, "issues", "list"], env) for _ in range(runs)]
    json = [run_measured([cli, "--data-dir", data_dir, "issues", "list", "--json"], env) for _ in range(runs)]
    return text, json


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "bench", "src", "mervane-cli"))
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--passes", type=int, default=12, help="watch passes measured after its first one")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.path.exists(cli):
        sys.exit("%s not found: build it with scripts/bench (or give --cli)" % cli)
    exporter = find_exporter()
    global LAUNCHER
    LAUNCHER = build_launcher()
    print("load average before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]), flush=True)
    baseline = [run_measured(["/bin/true"]) for _ in range(args.runs)]
    loading = [run_measured([cli, "--version"]) for _ in range(args.runs)]

    with tempfile.TemporaryDirectory(prefix="mervane-bench-") as tmp:
        env = base_env(tmp)
        server = loopback_server.LoopbackServer()
        try:
            scans = bench_scan(cli, env, args.runs, tmp, server.target)
            watch = bench_watch(cli, env, args.passes, tmp, server.target)
        finally:
            server.close()
        scrape = bench_exporter(exporter, args.runs)
        isolated = can_isolate()
        glances = bench_glances(args.runs, isolated)
        lists, json_lists = bench_issue_list(cli, env, args.runs, tmp)

    report_usage("/bin/true, the cost of starting any process here", baseline)
    report_usage("mervane-cli --version, the cost of loading the program and its libraries", loading)
    report_usage("mervane-cli scan --json (loopback target, no channels, 3 watched files)", scans)
    print("mervane-cli watch --interval %d, %d passes after a first one" % (WATCH_INTERVAL, len(watch["passes"])))
    print("  first pass CPU                 %s" % ms(watch["first"]))
    report("CPU per pass", watch["passes"], ms)
    print("  RSS after the passes           %s, peak %s" % (mb(watch["rss"]), mb(watch["hwm"])))
    print("%s, %d scrapes of /metrics after a first one" % (EXPORTER, len(scrape["scrapes"])))
    print("  first scrape CPU               %s" % ms(scrape["first"]))
    report("CPU per scrape", scrape["scrapes"], ms)
    print("  RSS after the scrapes          %s, peak %s" % (mb(scrape["rss"]), mb(scrape["hwm"])))
    if glances is None:
        print("Glances: not on PATH (apt-get install glances), its comparison is skipped")
    else:
        report_usage("Glances, one-shot (%s)" % ("in a loopback-only network namespace" if isolated
                                                 else "update check off"), glances)
    report_usage("mervane-cli issues list over %d stored issues" % ISSUE_COUNT, lists)
    report_usage("mervane-cli issues list --json over %d stored issues" % ISSUE_COUNT, json_lists)

    def median(values):
        return statistics.median(values)

    print("\nratios (medians)                                   ours       peer       ratio  target")
    rows = [
        ("watch CPU per pass / exporter CPU per scrape", median(watch["passes"]), median(scrape["scrapes"]), ms, 0.5),
        ("watch RSS / exporter RSS", watch["rss"], scrape["rss"], mb, 0.5),
    ]
    if glances is not None:
        rows += [
            ("scan CPU / Glances CPU", median(s.cpu for s in scans), median(g.cpu for g in glances), ms, 0.05),
            ("scan peak RSS / Glances peak RSS", median(s.maxrss_kb for s in scans),
             median(g.maxrss_kb for g in glances), mb, 0.33),
        ]
    rows += [
        ("--version CPU / /bin/true CPU", median(s.cpu for s in loading), median(s.cpu for s in baseline), ms, None),
        ("--version peak RSS / /bin/true peak RSS", median(s.maxrss_kb for s in loading),
         median(s.maxrss_kb for s in baseline), mb, None),
    ]
    for name, ours, peer, unit, target in rows:
        ratio = ours / peer if peer else float("inf")
        verdict = "" if target is None else "<= %.2f %s" % (target, "met" if ratio <= target else "MISSED")
        print("  %-48s %10s %10s %6.2fx  %s" % (name, unit(ours), unit(peer), ratio, verdict))
    list_cpu = median(s.cpu for s in lists)
    print("  %-48s %10s %10s %7s  <= 40 ms %s" % ("issues list (text) over %d issues: CPU" % ISSUE_COUNT,
                                                 ms(list_cpu), "", "", "met" if list_cpu <= 0.040 else "MISSED"))
    print("load average after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))


if __name__ == "__main__":
    main()
