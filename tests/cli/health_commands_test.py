"""scan, watch, health and metrics on a data dir with one loopback latency target and no channels."""

import json
import os
import re
import selectors
import signal
import subprocess
import time
import unittest

from clirun import CLI, CliTestCase, WRAPPER
import seed_store as seed
import loopback_server
from settings_db import edit_settings

SUMMARY_KEYS = ["score", "status_line", "metrics", "open_critical", "open_warning", "open_info", "last_scan"]
PASS_LINE = re.compile(r"^\S+  score \d+ \((Good|Fair|Poor)\)  \d+c/\d+w/\d+i$")


class HealthCommands(CliTestCase):
    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("issues", "list"), 0, "No matching issues.\n", "")
        target = loopback_server.start_for(self).target
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[target], event_channels=[],
                                                        file_log_paths=[]))

    def require_scan_pass(self):
        out = self.cli_in_data_dir("scan")
        if out.status != 0 and "not available" in out.stderr:
            self.skipTest("the scan pass is not part of this build yet")
        return out

    def test_scan_text_form(self):
        out = self.require_scan_pass()
        self.assertEqual(out.status, 0, out)
        lines = out.stdout.split("\n")
        self.assertEqual(len(lines), 6, out)
        self.assertRegex(lines[0], r"^Health: (Good|Fair|Poor) \(\d+/100\)$")
        self.assertRegex(lines[2], r"^CPU \d+%  Memory \d+%  Disk used \d+%  Wi-Fi (unavailable|off|on|\d+%)$")
        self.assertRegex(lines[3], r"^Open issues: \d+ critical, \d+ warning, \d+ info$")
        self.assertTrue(lines[4].startswith("Last checked: "), out)
        self.assertEqual(lines[5], "")

    def test_scan_and_health_json(self):
        self.require_scan_pass()
        for command in ["scan", "health"]:
            with self.subTest(command=command):
                out = self.cli_in_data_dir(command, "--json")
                self.assertEqual(out.status, 0, out)
                self.assertTrue(out.stdout.startswith('{\n  "score": '), out)
                self.assertTrue(out.stdout.endswith("}\n") and not out.stdout.endswith("\n\n"), out)
                self.assertEqual(list(json.loads(out.stdout)), SUMMARY_KEYS)

    def test_metrics_forms(self):
        self.require_scan_pass()
        out = self.cli_in_data_dir("metrics")
        self.assertEqual(out.status, 0, out)
        self.assertRegex(out.stdout, r"^CPU:        \d+%\nMemory:     \d+%\nDisk used:  \d+% \(\d+ GB free of \d+ GB\)\n"
                                     r"Wi-Fi:      \S+\n")
        self.assertRegex(out.stdout, r"\nLatency:\n  Loopback     \d+ ms\n$")
        out = self.cli_in_data_dir("metrics", "--json")
        self.assertEqual(out.status, 0, out)
        self.assertEqual([r["label"] for r in json.loads(out.stdout)["latency"]], ["Loopback"])

    def run_watch(self, *args, passes=2, timeout=60, linger=0.0):
        """Runs watch until `passes` passes have reported (on either stream), keeps reading for
        `linger` more seconds, then ends it by its pid. Gives the header line and the complete
        lines of each stream after it."""
        proc = subprocess.Popen(WRAPPER + [CLI, "--data-dir", self.data_dir, "watch", *args],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
        out_fd, err_fd = proc.stdout.fileno(), proc.stderr.fileno()
        data = {out_fd: b"", err_fd: b""}
        sel = selectors.DefaultSelector()
        for fd in data:
            sel.register(fd, selectors.EVENT_READ)

        def lines():
            out = data[out_fd].decode("utf-8").split("\n")[:-1]
            err = data[err_fd].decode("utf-8").split("\n")[:-1]
            return out, err

        try:
            deadline = time.monotonic() + timeout
            lingering = False
            while time.monotonic() < deadline:
                out, err = lines()
                if not lingering and len(out) - 1 + len(err) >= passes:
                    if linger <= 0:
                        break
                    lingering = True
                    deadline = min(deadline, time.monotonic() + linger)
                for key, _ in sel.select(timeout=0.2):
                    data[key.fd] += os.read(key.fd, 65536)
        finally:
            os.kill(proc.pid, signal.SIGTERM)
            proc.wait(timeout=10)
            proc.stdout.close()
            proc.stderr.close()
        out, err = lines()
        self.assertTrue(out, (out, err))
        return out[0], out[1:], err

    def check_passes(self, out_lines, err_lines, json_form):
        self.assertGreaterEqual(len(out_lines) + len(err_lines), 2, (out_lines, err_lines))
        for line in err_lines:
            self.assertRegex(line, r"^scan failed: .+$")
        for line in out_lines:
            if json_form:
                self.assertTrue(line.startswith('{"score":'), line)
                self.assertEqual(list(json.loads(line)), SUMMARY_KEYS)
            else:
                self.assertRegex(line, PASS_LINE)

    def test_watch_interval_floor_and_passes(self):
        header, out_lines, err_lines = self.run_watch("--interval", "0")
        self.assertEqual(header, "Watching device health every 2s (Ctrl-C to stop)\u2026")
        self.check_passes(out_lines, err_lines, json_form=False)

    def test_watch_json_uses_configured_interval(self):
        edit_settings(self.data_dir, lambda s: s.update(poll_seconds=3))
        header, out_lines, err_lines = self.run_watch("--json")
        self.assertEqual(header, "Watching device health every 3s (Ctrl-C to stop)\u2026")
        self.check_passes(out_lines, err_lines, json_form=True)

    def test_watch_huge_interval_announces_it_and_keeps_sleeping(self):
        header, out_lines, err_lines = self.run_watch("--interval", "18446744073709551615", passes=1, linger=3.0)
        self.assertEqual(header, "Watching device health every 18446744073709551615s (Ctrl-C to stop)\u2026")
        # The first pass reports; the sleep after it neither overflows nor ends at once.
        self.assertEqual(len(out_lines) + len(err_lines), 1, (out_lines, err_lines))


if __name__ == "__main__":
    unittest.main()
