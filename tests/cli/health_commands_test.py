"""scan, watch, health and metrics on a data dir with one loopback latency target and no channels."""

import datetime
import json
import os
import re
import selectors
import signal
import sqlite3
import subprocess
import time
import unittest

from clirun import CLI, CliTestCase, WRAPPER, show_wine_lines, split_wine_lines
import seed_store as seed
import loopback_server
from settings_db import edit_settings

SUMMARY_KEYS = ["score", "status_line", "metrics", "open_critical", "open_warning", "open_info", "last_scan"]
METRICS_KEYS = ["cpu_percent", "memory_percent", "disk_free_percent", "disk_total_gb", "disk_free_gb",
                "wifi_signal_percent", "wifi_connected", "wifi_available", "top_cpu_process", "top_memory_process",
                "latency"]
PASS_LINE = re.compile(r"^(\S+)  score (\d+) \((Good|Fair|Poor)\)  (\d+)c/(\d+)w/(\d+)i$")
UTC_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00$")


def score_label(score):
    return "Good" if score >= 85 else "Fair" if score >= 65 else "Poor"


def expected_status_line(score, critical, warning):
    plural = lambda n: "" if n == 1 else "s"
    if critical:
        return f"{critical} critical issue{plural(critical)} need attention"
    if score >= 85:
        return f"Looking good \u2014 {warning} minor warning{plural(warning)} to review" if warning else \
            "Your laptop looks healthy"
    if score >= 65:
        return f"A few things to watch \u2014 {warning} warning{plural(warning)}" if warning else \
            "Mostly fine \u2014 a few things to watch"
    return "Your laptop could use some care" if warning else "Performance looks strained right now"


def open_counts(data_dir):
    """Unacknowledged issues by severity, read from the store."""
    con = sqlite3.connect(seed.db_path(data_dir))
    try:
        rows = dict(con.execute("SELECT severity, COUNT(*) FROM issues WHERE acknowledged = 0 GROUP BY severity"))
    finally:
        con.close()
    return rows.get("critical", 0), rows.get("warning", 0), rows.get("info", 0)


class WatchRun:
    """A running `watch` whose two streams are read as they arrive; ended by its pid."""

    def __init__(self, test, *args):
        self.args = ["--data-dir", test.data_dir, "watch", *args]
        self.proc = subprocess.Popen(WRAPPER + [CLI] + self.args,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=test.env)
        test.addCleanup(self.stop)
        self._out_fd, self._err_fd = self.proc.stdout.fileno(), self.proc.stderr.fileno()
        self._data = {self._out_fd: b"", self._err_fd: b""}
        self._sel = selectors.DefaultSelector()
        for fd in self._data:
            self._sel.register(fd, selectors.EVENT_READ)

    @staticmethod
    def _lines(data):
        return data.decode("utf-8").split("\n")[:-1]

    @property
    def out(self):
        return self._lines(self._data[self._out_fd])

    @property
    def err(self):
        return self._lines(split_wine_lines(self._data[self._err_fd])[0])

    def wait_until(self, done, timeout=30):
        """Reads until done() holds or the time is up; gives done()."""
        deadline = time.monotonic() + timeout
        while not done() and time.monotonic() < deadline and not self.proc.stdout.closed:
            for key, _ in self._sel.select(timeout=0.2):
                self._data[key.fd] += os.read(key.fd, 65536)
        return done()

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
        self.proc.wait(timeout=10)
        if not self.proc.stderr.closed:  # the first stop
            show_wine_lines(self.args, split_wine_lines(self._data[self._err_fd])[1].decode("utf-8", "replace"))
        for stream in (self.proc.stdout, self.proc.stderr):
            if not stream.closed:
                stream.close()


class HealthCommands(CliTestCase):
    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("issues", "list"), 0, "No matching issues.\n", "")
        self.target = loopback_server.start_for(self).target
        # One watched file of the test's own; the platform's default log folders are kept out, so a
        # pass reads nothing that other programs write.
        self.watched = os.path.join(self.home, "app.log")
        with open(self.watched, "w") as f:
            f.write("2024-05-01 10:00:00 INFO started\n")
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[self.target], event_channels=[],
                                                        file_log_paths=[self.watched],
                                                        excluded_log_paths=["/var/log"]))

    def check_summary_agrees(self, score, label, status_line, counts):
        """The label and status line follow from the score and the open counts; the counts are the store's."""
        self.assertEqual(label, score_label(score))
        self.assertEqual(status_line, expected_status_line(score, counts[0], counts[1]))
        self.assertEqual(counts, open_counts(self.data_dir))

    def test_scan_text_form(self):
        out = self.cli_in_data_dir("scan")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        lines = out.stdout.split("\n")
        self.assertEqual(len(lines), 6, out)
        head = re.fullmatch(r"Health: (Good|Fair|Poor) \((\d+)/100\)", lines[0])
        self.assertTrue(head, out)
        self.assertRegex(lines[2], r"^CPU \d+%  Memory \d+%  Disk used \d+%  Wi-Fi (unavailable|off|on|\d+%)$")
        counts = re.fullmatch(r"Open issues: (\d+) critical, (\d+) warning, (\d+) info", lines[3])
        self.assertTrue(counts, out)
        self.check_summary_agrees(int(head[2]), head[1], lines[1], tuple(int(c) for c in counts.groups()))
        self.assertTrue(lines[4].startswith("Last checked: "), out)
        self.assertRegex(lines[4][len("Last checked: "):], UTC_TIME)
        self.assertEqual(lines[5], "")

    def test_scan_and_health_json(self):
        for command in ["scan", "health"]:
            with self.subTest(command=command):
                out = self.cli_in_data_dir(command, "--json")
                self.assertEqual((out.status, out.stderr), (0, ""), out)
                summary = json.loads(out.stdout)
                # Two-space pretty form, keys in declared order, non-ASCII as it is, one line feed.
                self.assertEqual(out.stdout, json.dumps(summary, indent=2, ensure_ascii=False) + "\n")
                self.assertEqual(list(summary), SUMMARY_KEYS)
                self.assertEqual(list(summary["metrics"]), METRICS_KEYS)
                [probe] = summary["metrics"]["latency"]
                self.assertEqual(list(probe), ["url", "label", "ok", "rtt_ms", "error"])
                self.assertEqual((probe["url"], probe["label"], probe["ok"], probe["error"]),
                                 (self.target["url"], "Loopback", True, None))
                self.assertRegex(summary["last_scan"], UTC_TIME)
                self.check_summary_agrees(summary["score"], score_label(summary["score"]), summary["status_line"],
                                          (summary["open_critical"], summary["open_warning"], summary["open_info"]))

    def test_metrics_forms(self):
        out = self.cli_in_data_dir("metrics")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        self.assertRegex(out.stdout, r"^CPU:        \d+%\nMemory:     \d+%\nDisk used:  \d+% \(\d+ GB free of \d+ GB\)\n"
                                     r"Wi-Fi:      \S+\n(Top CPU:    .+\n)?(Top memory: .+\n)?"
                                     r"Latency:\n  Loopback     \d+ ms\n$")
        out = self.cli_in_data_dir("metrics", "--json")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        metrics = json.loads(out.stdout)
        self.assertEqual(out.stdout, json.dumps(metrics, indent=2, ensure_ascii=False) + "\n")
        self.assertEqual(list(metrics), METRICS_KEYS)
        self.assertEqual([r["label"] for r in metrics["latency"]], ["Loopback"])

    def test_failed_probe_in_metrics(self):
        # Nothing listens on the discard port: the probe fails and the warning precedes the output.
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[{"url": "http://127.0.0.1:9/",
                                                                          "label": "Discard"}]))
        out = self.cli_in_data_dir("metrics")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        self.assertRegex(out.stdout, r"^\S+  WARN mervane_lib::collectors::latency: latency probes had failures "
                                     r"failed=1 total=1\nCPU:  ")
        self.assertRegex(out.stdout, r"\nLatency:\n  Discard      failed \(http://127\.0\.0\.1:9/: .+\)\n$")

    def test_console_line_shows_utc_in_another_time_zone(self):
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[{"url": "http://127.0.0.1:9/",
                                                                          "label": "Discard"}]))
        # Half past five hours east of UTC, with no time-zone data needed to read it.
        env = dict(self.env, TZ="IST-5:30")
        before = datetime.datetime.now(datetime.timezone.utc)
        out = self.cli_in_data_dir("scan", env=env)
        after = datetime.datetime.now(datetime.timezone.utc)
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        line = re.match(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6})Z  WARN mervane_lib::collectors::latency: "
                        r"latency probes had failures failed=1 total=1\n", out.stdout)
        self.assertTrue(line, out)
        shown = datetime.datetime.strptime(line[1], "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=datetime.timezone.utc)
        # The line is written between the two readings of the clock, and only UTC puts it there.
        self.assertLessEqual(before.replace(microsecond=0), shown, out)
        self.assertLessEqual(shown, after, out)

    def test_https_target_with_an_untrusted_certificate_fails(self):
        # Certificates are verified: a self-signed one is refused before any request is sent.
        server = loopback_server.start_for(self, loopback_server.SelfSignedTlsServer)
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[server.target]))
        out = self.cli_in_data_dir("metrics", "--json")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        [probe] = json.loads(out.stdout[out.stdout.index("{"):])["latency"]
        self.assertEqual((probe["ok"], probe["rtt_ms"]), (False, None), out)
        self.assertTrue(probe["error"].startswith(server.target["url"] + ": Connection Failed: "), out)
        self.assertEqual((server.connections, server.requests), (1, 0))

    def test_playbooks_are_read_only_when_a_finding_needs_them(self):
        # An empty playbooks file does not parse, and says so in the activity log each time it is read.
        with open(os.path.join(self.data_dir, "playbooks.yaml"), "w"):
            pass

        def query(sql, *params):
            con = sqlite3.connect(seed.db_path(self.data_dir))
            try:
                return con.execute(sql, params).fetchone()[0]
            finally:
                con.close()

        def loads():
            return query("SELECT COUNT(*) FROM activity_log WHERE level = 'ERROR' AND message = ?",
                         "failed to load playbooks: parse playbooks yaml")

        out = self.cli_in_data_dir("scan")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        # The watched file is only measured; a busy machine may still cross a threshold, and that
        # finding alone asks for the playbooks.
        raised = query("SELECT COUNT(*) FROM issues WHERE source = 'threshold'") > 0
        self.assertEqual(loads(), 1 if raised else 0)

        with open(self.watched, "a") as f:
            f.write("2024-05-01 10:00:01 ERROR disk quota exceeded\n" * 2)
        out = self.cli_in_data_dir("scan")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        self.assertEqual(query("SELECT COUNT(*) FROM issues WHERE source = ?", "filelog:" + self.watched), 1)
        self.assertEqual(loads(), (1 if raised else 0) + 1)

    def run_watch(self, *args, passes=2, timeout=60, linger=0.0):
        """Runs watch until `passes` passes have reported (on either stream), keeps reading for
        `linger` more seconds, then ends it by its pid. Gives the header line and the complete
        lines of each stream after it."""
        watch = WatchRun(self, *args)
        watch.wait_until(lambda: len(watch.out) - 1 + len(watch.err) >= passes, timeout)
        if linger > 0:
            watch.wait_until(lambda: False, linger)
        watch.stop()
        out, err = watch.out, watch.err
        self.assertTrue(out, (out, err))
        return out[0], out[1:], err

    def check_passes(self, out_lines, err_lines, json_form, interval):
        self.assertEqual(err_lines, [])
        self.assertGreaterEqual(len(out_lines), 2, out_lines)
        times = []
        for line in out_lines:
            if json_form:
                summary = json.loads(line)
                self.assertEqual(line, json.dumps(summary, separators=(",", ":"), ensure_ascii=False))
                self.assertEqual(list(summary), SUMMARY_KEYS)
                self.assertEqual(summary["metrics"]["latency"][0]["label"], "Loopback")
                last_scan = summary["last_scan"]
            else:
                match = PASS_LINE.match(line)
                self.assertTrue(match, line)
                last_scan, score, label = match[1], int(match[2]), match[3]
                self.assertEqual(label, score_label(score))
            self.assertRegex(last_scan, UTC_TIME)
            times.append(datetime.datetime.fromisoformat(last_scan))
        # One pass per interval at most: the sleep comes between a pass's output and the next pass.
        for earlier, later in zip(times, times[1:]):
            self.assertGreaterEqual((later - earlier).total_seconds(), interval - 0.01, times)

    def test_watch_interval_floor_and_passes(self):
        for asked in ["0", "1"]:
            with self.subTest(interval=asked):
                header, out_lines, err_lines = self.run_watch("--interval", asked, passes=3)
                self.assertEqual(header, "Watching device health every 2s (Ctrl-C to stop)\u2026")
                self.check_passes(out_lines, err_lines, json_form=False, interval=2)

    def test_watch_json_uses_configured_interval(self):
        edit_settings(self.data_dir, lambda s: s.update(poll_seconds=3))
        header, out_lines, err_lines = self.run_watch("--json")
        self.assertEqual(header, "Watching device health every 3s (Ctrl-C to stop)\u2026")
        self.check_passes(out_lines, err_lines, json_form=True, interval=3)

    def test_watch_huge_interval_announces_it_and_keeps_sleeping(self):
        header, out_lines, err_lines = self.run_watch("--interval", "18446744073709551615", passes=1, linger=3.0)
        self.assertEqual(header, "Watching device health every 18446744073709551615s (Ctrl-C to stop)\u2026")
        # The first pass reports; the sleep after it neither overflows nor ends at once.
        self.assertEqual(len(out_lines) + len(err_lines), 1, (out_lines, err_lines))

    def test_watch_survives_a_database_locked_past_the_busy_timeout(self):
        watch = WatchRun(self, "--interval", "2")
        self.assertTrue(watch.wait_until(lambda: len(watch.out) == 2), (watch.out, watch.err))
        # Another process takes the write lock and keeps it until the pass has given up waiting.
        con = sqlite3.connect(seed.db_path(self.data_dir), timeout=10, isolation_level=None)
        try:
            con.execute("BEGIN EXCLUSIVE")
            locked_at = time.monotonic()
            failed = watch.wait_until(lambda: watch.err, timeout=90)
            held = time.monotonic() - locked_at
            con.execute("ROLLBACK")
        finally:
            con.close()
        self.assertTrue(failed, (watch.out, watch.err))
        self.assertGreaterEqual(held, 5.0)
        self.assertTrue(watch.wait_until(lambda: len(watch.out) == 3), (watch.out, watch.err))
        watch.stop()
        self.assertEqual(watch.err, ["scan failed: database is locked"])
        self.assertEqual(watch.out[0], "Watching device health every 2s (Ctrl-C to stop)\u2026")
        self.assertEqual(len(watch.out), 3, watch.out)
        for line in watch.out[1:]:
            self.assertRegex(line, PASS_LINE)

    def test_scan_while_another_process_keeps_the_database_locked(self):
        # The activity log keeps this command's entries in memory once the database is locked,
        # instead of waiting out the busy time-out for each: the scan gives up after the store's
        # own waits, well before three busy time-outs of 5 s, and the entries it had to give up
        # are counted in the log file.
        self.assertEqual(self.cli_in_data_dir("scan").status, 0)
        with open(self.watched, "a") as f:
            f.write("2024-05-01 10:00:05 ERROR disk write failed\n")
        hold = 20.0
        con = sqlite3.connect(seed.db_path(self.data_dir), timeout=10, isolation_level=None)
        try:
            con.execute("BEGIN IMMEDIATE")
            started = time.monotonic()
            scan = subprocess.Popen(WRAPPER + [CLI, "--data-dir", self.data_dir, "scan"], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, env=self.env)
            try:
                out, err = scan.communicate(timeout=hold)
                took = time.monotonic() - started
            except subprocess.TimeoutExpired:
                took = None
            con.execute("ROLLBACK")
        finally:
            con.close()
        if took is None:
            out, err = scan.communicate(timeout=60)
            self.fail(f"scan still waiting after {hold} s: {out!r} {err!r}")
        self.assertEqual((scan.returncode, out, err), (1, b"", b"error: database is locked\n"))
        self.assertLess(took, 15.0)
        with open(os.path.join(self.data_dir, "mervane.log"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        given_up = re.compile(r"^\S+ WARN mervane_lib::logging: activity log entries not stored: the database "
                              r'stayed locked \{"count":[1-9]\d*\}$')
        self.assertEqual(len([line for line in lines if given_up.match(line)]), 1, lines)


if __name__ == "__main__":
    unittest.main()
