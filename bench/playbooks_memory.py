#!/usr/bin/env python3
"""Peak memory of a scan that loads a data directory's playbooks.yaml of a given shape:

    bench/playbooks_memory.py [--cli build/bench/src/mervane-cli] [--cli OTHER ...]

For each shape a fresh data dir watches one log file; a first scan measures the file, a line
"ERROR: x" is appended, playbooks.yaml is written, and a second scan, which needs the playbooks
for that line, is measured as a whole process through bench/measure_child.c: its peak resident
size. The same run with a playbooks.yaml of one byte ("x", which fails at once) is the program's
usual footprint; for each shape the figure beside the peak is the peak above that footprint per
byte of the file. Every shape but the last is one that fails to parse: the scan logs "failed to
load playbooks: parse playbooks yaml" and goes on with no playbooks. Given several --cli, the
programs are measured side by side (for example the build of a commit before a change and after).

The latency target is the discard port of 127.0.0.1, where nothing answers, no event-log
channels are read, and where `unshare -n` is allowed every command runs in a network namespace
that has only the loopback device.
"""

import argparse
import os
import random
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

import scan_vs_node_exporter as measured  # noqa: E402
from clirun import base_env  # noqa: E402
from settings_db import LOOPBACK_TARGET, edit_settings  # noqa: E402

MIB = 1 << 20


def repeat_to(piece, size):
    return piece * (size // len(piece))


def mixed_junk(size):
    """YAML's indicators, blanks, line ends and a few letters, in a fixed random order."""
    pick = random.Random(1).choice
    alphabet = "[]{},:-?&*!|>'\"#%@` \n\tabc01"
    return "".join(pick(alphabet) for _ in range(size))


def many_playbooks(size):
    """The built-in playbooks again and again, each copy's ids its own: a file that loads."""
    with open(os.path.join(ROOT, "playbooks", "playbooks.yaml"), encoding="utf-8") as f:
        entries = f.read().replace("\r\n", "\n").split("playbooks:\n", 1)[1]
    out, n = ["playbooks:\n"], 0
    while sum(len(p) for p in out) < size:
        out.append(entries.replace("- id: ", "- id: c%d-" % n))
        n += 1
    return "".join(out)


SHAPES = [
    ("2 MiB of commas", lambda: "," * (2 * MIB)),
    ("lines of one comma", lambda: repeat_to(",\n", 2 * MIB)),
    ("document marks", lambda: repeat_to("---\n", 2 * MIB)),
    ("a list of empty items", lambda: "[" + "," * (2 * MIB) + "]"),
    ("open brackets", lambda: "[" * (2 * MIB)),
    ("one key again and again", lambda: repeat_to("a: 1\n", 2 * MIB)),
    ("a block list of texts", lambda: repeat_to("- x\n", 2 * MIB)),
    ("steps, then a list", lambda: "playbooks:\n  - id: x\n    match: {}\n    title: T\n    summary: S\n"
                                   "    severity: x\n    steps: [" + repeat_to("a,", 2 * MIB) + "[b]]\n"),
    ("8 MiB of mixed junk", lambda: mixed_junk(8 * MIB - 16)),
    ("2 MiB of mixed junk", lambda: mixed_junk(2 * MIB - 16)),
    ("8 MiB of open brackets", lambda: "[" * (8 * MIB)),
    ("open braces", lambda: "{" * (2 * MIB)),
    ("8 MiB of open braces", lambda: "{" * (8 * MIB)),
    ("8 MiB list of empty items", lambda: "[" + "," * (8 * MIB - 2) + "]"),
    ("valid: 2 MiB of playbooks", lambda: many_playbooks(2 * MIB)),
]


def peak_kb(cli, env, tmp, name, text, isolated):
    data_dir = os.path.join(tmp, name)
    log = os.path.join(tmp, name + ".log")
    with open(log, "w") as f:
        f.write("2024-05-01 10:00:00 INFO started\n")
    measured.run_measured([cli, "--data-dir", data_dir, "issues", "list"], env, isolated=isolated)
    edit_settings(data_dir, lambda s: s.update(latency_targets=[LOOPBACK_TARGET], event_channels=[],
                                               file_log_paths=[log], excluded_log_paths=["/var/log"]))
    scan = [cli, "--data-dir", data_dir, "scan"]
    measured.run_measured(scan, env, isolated=isolated)
    with open(log, "a") as f:
        f.write("2024-05-01 10:01:00 ERROR: x\n")
    with open(os.path.join(data_dir, "playbooks.yaml"), "w", encoding="utf-8") as f:
        f.write(text)
    return measured.run_measured(scan, env, isolated=isolated).maxrss_kb


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", action="append", help="a mervane-cli binary; may be given more than once")
    args = parser.parse_args()
    clis = [os.path.abspath(c) for c in args.cli or [os.path.join(ROOT, "build", "bench", "src", "mervane-cli")]]
    for cli in clis:
        if not os.path.exists(cli):
            sys.exit("%s not found: build it with scripts/bench (or give --cli)" % cli)
    measured.LAUNCHER = measured.build_launcher()
    isolated = measured.can_isolate()
    print("network: %s" % ("a namespace with only loopback" if isolated else "the machine's (unshare -n not allowed)"))
    for n, cli in enumerate(clis):
        print("[%d] %s" % (n, cli))
    print("\n%-28s %10s" % ("playbooks.yaml", "size") + "".join("  %12s %10s" % ("[%d] peak" % n, "per byte")
                                                                  for n in range(len(clis))))
    with tempfile.TemporaryDirectory(prefix="mervane-bench-") as tmp:
        env = base_env(tmp)
        usual = [peak_kb(cli, env, tmp, "usual-%d" % n, "x", isolated) for n, cli in enumerate(clis)]
        print("%-28s %10d" % ("one byte (the usual footprint)", 1)
              + "".join("  %9.1f MB %10s" % (kb / 1024, "") for kb in usual))
        for i, (name, make) in enumerate(SHAPES):
            text = make()
            size = len(text.encode("utf-8"))
            row = "%-28s %10d" % (name, size)
            for n, cli in enumerate(clis):
                kb = peak_kb(cli, env, tmp, "shape-%d-%d" % (i, n), text, isolated)
                row += "  %9.1f MB %10.1f" % (kb / 1024, max(0, kb - usual[n]) * 1024 / size)
            print(row, flush=True)


if __name__ == "__main__":
    main()
