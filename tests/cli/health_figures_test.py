"""The figures that health and metrics show are true: latency of targets whose replies misbehave, and
the CPU use of a busy process, in one-shot commands and across watch passes."""

import json
import os
import re
import subprocess
import sys
import time
import unittest

from clirun import IS_WINDOWS_BUILD, CliTestCase
from health_commands_test import WatchRun
import loopback_server
from settings_db import edit_settings

TOP_PROCESS = re.compile(r"^(.*) \((\d+)%\)$")
WARN_LINE = re.compile(r"^\S+  WARN mervane_lib::collectors::latency: latency probes had failures failed=1 total=5\n")


class HealthFigures(CliTestCase):
    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("issues", "list"), 0, "No matching issues.\n", "")
        # No log sources: a pass reads nothing that other programs write.
        edit_settings(self.data_dir, lambda s: s.update(event_channels=[], file_log_paths=[],
                                                        excluded_log_paths=["/var/log"]))


class LatencyOfMisbehavingReplies(HealthFigures):
    def test_probe_result_is_the_head_and_one_read(self):
        server = loopback_server.start_for(self, loopback_server.MisbehavingServer)
        paths = ["/trickle", "/silent-body", "/early-close", "/slow-head", "/no-head"]
        edit_settings(self.data_dir, lambda s: s.update(
            latency_targets=[{"url": server.url(p), "label": p[1:]} for p in paths]))
        started = time.monotonic()
        out = self.cli_in_data_dir("metrics", "--json")
        took = time.monotonic() - started
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        warning = WARN_LINE.match(out.stdout)
        self.assertTrue(warning, out)
        results = {r["label"]: r for r in json.loads(out.stdout[warning.end():])["latency"]}
        self.assertEqual(list(results), [p[1:] for p in paths])

        # A body that trickles, goes silent or closes early after its first bytes: the first read
        # has them at once, and nothing after it counts. Waiting for more would take the body's 6 s
        # pause or the 4 s read limit; the bound stays far below both so that a loaded machine's
        # slow start of ten threads under wine cannot fail it.
        for label in ["trickle", "silent-body", "early-close"]:
            with self.subTest(label=label):
                self.assertEqual((results[label]["ok"], results[label]["error"]), (True, None), results[label])
                self.assertLess(results[label]["rtt_ms"], 2000, results[label])
        # Each byte of the slow head came within the read time-out, the whole head in about 10 s.
        slow = results["slow-head"]
        self.assertEqual((slow["ok"], slow["error"]), (True, None), slow)
        self.assertGreaterEqual(slow["rtt_ms"], 9500, slow)
        # A head that never comes fails after the read time-out.
        silent = results["no-head"]
        self.assertEqual((silent["ok"], silent["rtt_ms"]), (False, None), silent)
        self.assertTrue(silent["error"].startswith(server.url("/no-head") + ": Network Error: "), silent)
        # The probes ran side by side: the slow head set the pace.
        self.assertLess(took, 30, took)

    def test_a_head_that_never_ends_is_no_reply(self):
        server = loopback_server.start_for(self, loopback_server.MisbehavingServer)
        paths = ["/cut-head", "/cut-header", "/cut-head-silent", "/no-body"]
        edit_settings(self.data_dir, lambda s: s.update(
            latency_targets=[{"url": server.url(p), "label": p[1:]} for p in paths]))
        out = self.cli_in_data_dir("metrics", "--json")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        warning = re.match(r"^\S+  WARN mervane_lib::collectors::latency: latency probes had failures failed=3 total=4\n",
                           out.stdout)
        self.assertTrue(warning, out)
        results = {r["label"]: r for r in json.loads(out.stdout[warning.end():])["latency"]}
        self.assertEqual(list(results), [p[1:] for p in paths])

        # Closed after the status line or inside a header: failed at once; silent after the status line:
        # failed at the read time-out.
        for label in ["cut-head", "cut-header", "cut-head-silent"]:
            with self.subTest(label=label):
                result = results[label]
                self.assertEqual((result["ok"], result["rtt_ms"]), (False, None), result)
                if label == "cut-head-silent":
                    self.assertTrue(result["error"].startswith(server.url("/" + label) + ": Network Error: "), result)
                else:
                    self.assertEqual(result["error"], server.url("/" + label) +
                                     ": Network Error: the reply stopped before its head ended", result)
        # A whole head and then silence: the reply counts, its one read ending at the read time-out
        # and not much after it.
        silent_body = results["no-body"]
        self.assertEqual((silent_body["ok"], silent_body["error"]), (True, None), silent_body)
        self.assertGreaterEqual(silent_body["rtt_ms"], 4000, silent_body)
        self.assertLess(silent_body["rtt_ms"], 4500, silent_body)


@unittest.skipIf(IS_WINDOWS_BUILD, "the Windows build under wine lists only wine's own processes, so the busy "
                                   "child (a process of this machine) is not among them")
class BusyProcessCpu(HealthFigures):
    """One single-threaded busy child: its CPU figure is what it got of one core, not a multiple of it."""

    def setUp(self):
        super().setUp()
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[loopback_server.start_for(self).target]))
        self.name = "busy%d" % os.getpid()
        # A tight loop under a name of its own (the kernel's process name, set by the child itself).
        code = ("import ctypes\nctypes.CDLL(None).prctl(15, %r, 0, 0, 0)\nwhile True:\n    pass\n"
                % self.name.encode())
        self.child = subprocess.Popen([sys.executable, "-c", code])
        self.addCleanup(self.child.wait)
        self.addCleanup(self.child.kill)
        time.sleep(0.3)

    def child_cpu_seconds(self):
        with open("/proc/%d/schedstat" % self.child.pid) as f:
            return int(f.read().split()[0]) / 1e9

    def check_figure(self, top_cpu_process, share, context):
        """The child's figure, when it is the busiest process: within 15 points of the share of a core
        that it got over the command's run (about all of one on a quiet machine), and never more than
        one core and 15 points."""
        match = TOP_PROCESS.match(top_cpu_process or "")
        self.assertTrue(match, context)
        if match[1] != self.name:
            return False
        figure = int(match[2])
        self.assertLessEqual(figure, 115, context)
        self.assertGreaterEqual(figure, min(85, share * 100) - 15, context)
        return True

    def measured(self, run):
        """Runs `run`, and gives its result with the child's share of one core meanwhile."""
        wall, cpu = time.monotonic(), self.child_cpu_seconds()
        result = run()
        return result, (self.child_cpu_seconds() - cpu) / (time.monotonic() - wall)

    def test_one_shot_metrics(self):
        # Another busy process on the machine may outrun the child now and then; a few tries.
        for attempt in range(3):
            out, share = self.measured(lambda: self.cli_in_data_dir("metrics", "--json"))
            self.assertEqual((out.status, out.stderr), (0, ""), out)
            top = json.loads(out.stdout)["top_cpu_process"]
            if self.check_figure(top, share, (top, share)):
                return
        self.skipTest("another process was busier than the child in every try: " + top)

    def test_watch_passes(self):
        watch = WatchRun(self, "--json", "--interval", "2")
        checked = 0
        shares = []
        while checked < 2 and len(watch.out) < 7:
            seen = len(watch.out)
            _, share = self.measured(lambda: watch.wait_until(lambda: len(watch.out) > seen, 60))
            shares.append(share)
            self.assertEqual(watch.err, [])
            if len(watch.out) > 1 and len(watch.out) > seen:
                top = json.loads(watch.out[-1])["metrics"]["top_cpu_process"]
                checked += self.check_figure(top, share, (top, share, watch.out))
        watch.stop()
        if checked < 2:
            self.skipTest("another process was busier than the child in most passes")


if __name__ == "__main__":
    unittest.main()
