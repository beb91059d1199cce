"""Inputs from outside the program that are malformed or built to hurt: each ends in the documented
error or fallback, never in a crash, a hang or an invented value."""

import json
import os
import re
import resource
import sqlite3
import subprocess
import unittest

from clirun import CLI, CliTestCase, IS_WINDOWS_BUILD, WRAPPER, run_on_terminal
import fake_gemini
from gemini_case import GeminiCase
import loopback_server
import seed_store as seed
from settings_db import LOOPBACK_TARGET, edit_settings

# Set by the build for sanitizer builds, whose shadow memory cannot live under an address-space limit.
SANITIZED = os.environ.get("MERVANE_SANITIZED") == "1"
ADDRESS_SPACE_LIMIT = 1 << 30

PLAYBOOKS_ERROR = re.compile(r"^\S+ ERROR mervane_lib::playbooks: failed to load playbooks: (.+)$")


def limited_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE_LIMIT, ADDRESS_SPACE_LIMIT))


class ScanCase(CliTestCase):
    """Data dirs whose scans probe a loopback target and read one watched file of the test's own."""

    def setUp(self):
        super().setUp()
        self.target = loopback_server.start_for(self).target

    def use_data_dir(self, name):
        """Makes a fresh data dir `name` the one the test's commands use."""
        self.data_dir = os.path.join(self.home, name)
        self.assertEqual(self.cli_in_data_dir("issues", "list").status, 0)
        self.watched = os.path.join(self.data_dir, "app.log")
        with open(self.watched, "w") as f:
            f.write("2024-05-01 10:00:00 INFO started\n")
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[self.target], event_channels=[],
                                                        file_log_paths=[self.watched]))
        self.playbooks = os.path.join(self.data_dir, "playbooks.yaml")

    def scan_with_a_log_finding(self, preexec_fn=None, timeout=60):
        """A first scan measures the watched file; the second reads new error lines from it, which
        need the playbooks."""
        first = self.cli_in_data_dir("scan", timeout=timeout)
        self.assertEqual(first.status, 0, first)
        with open(self.watched, "a") as f:
            f.write("2024-05-01 10:01:00 ERROR disk exploded\n" * 2)
        return self.cli_in_data_dir("scan", timeout=timeout, preexec_fn=preexec_fn)


def alias_bomb(steps=2000, aliases=50000):
    """A few hundred kilobytes of YAML that name one large playbook again and again."""
    lines = ["playbooks:", "  - &p", "    id: bomb", "    match: {}", "    title: T", "    summary: S",
             "    severity: info", "    steps:"]
    lines += ["      - step"] * steps
    lines += ["  - *p"] * aliases
    return "\n".join(lines) + "\n"


def aliased_long_text(size=200000, playbooks=10000):
    """One long summary, named by every playbook."""
    lines = ["text: &s " + "x" * size, "playbooks:"]
    lines += ["  - {id: a, match: {}, title: T, summary: *s, severity: info, steps: []}"] * playbooks
    return "\n".join(lines) + "\n"


class PlaybooksFile(ScanCase):
    def test_hostile_playbooks_files_load_no_playbooks(self):
        def write(text):
            def make(path):
                with open(path, "w") as f:
                    f.write(text)
            return make

        cases = [
            ("alias bomb", write(alias_bomb()), "parse playbooks yaml"),
            ("aliased long text", write(aliased_long_text()), "parse playbooks yaml"),
        ]
        if not IS_WINDOWS_BUILD:
            cases.append(("fifo", os.mkfifo, "read external playbooks"))
        # Under the limit, a loader that expands the aliases runs out of memory long before the end.
        limit = None if IS_WINDOWS_BUILD or SANITIZED else limited_address_space
        for name, make, message in cases:
            with self.subTest(name):
                self.use_data_dir(name.replace(" ", "-"))
                os.remove(self.playbooks)
                make(self.playbooks)
                out = self.scan_with_a_log_finding(preexec_fn=limit, timeout=30)
                self.assertEqual((out.status, out.stderr), (0, ""), out)
                first, rest = out.stdout.split("\n", 1)
                match = PLAYBOOKS_ERROR.match(first)
                self.assertTrue(match, out)
                self.assertEqual(match[1], message)
                self.assertTrue(rest.startswith("Health: "), out)
                # With no playbooks the repeated line is reported with the default texts.
                listed = self.cli_in_data_dir("issues", "list")
                self.assertIn("Possible issue in ", listed.stdout, listed)


class SettingsRow(CliTestCase):
    def test_unknown_keys_are_read_past_whatever_number_they_hold(self):
        self.assertEqual(self.cli_in_data_dir("config", "get", "poll_seconds").status, 0)
        for value in ["1e999", "-1e999", "9" * 401, "[1e999, {\"a\": -1E+400}]"]:
            with self.subTest(value=value):
                con = sqlite3.connect(seed.db_path(self.data_dir))
                try:
                    with con:
                        (text,) = con.execute("SELECT json FROM settings").fetchone()
                        stored = json.loads(text)
                        stored.pop("zz", None)
                        stored["latency_targets"] = [LOOPBACK_TARGET]
                        edited = json.dumps(stored)[:-1] + ', "zz": ' + value + "}"
                        con.execute("UPDATE settings SET json = ?", (edited,))
                finally:
                    con.close()
                self.assertRun(self.cli_in_data_dir("config", "get", "poll_seconds"), 0, "15\n", "")


@unittest.skipIf(IS_WINDOWS_BUILD, "a pseudo-terminal is a POSIX facility")
class ConsoleLogLines(ScanCase):
    """A console log line can carry outside text: here a channel name, in the warning that its
    reader did not start."""

    CHANNEL = "Sys\x1b]0;owned\x07tem\x1b[2J"

    def setUp(self):
        super().setUp()
        self.use_data_dir("data")
        edit_settings(self.data_dir, lambda s: s.update(event_channels=[self.CHANNEL], file_log_paths=[]))

    def test_terminal_gets_control_characters_neutralised(self):
        status, data, errors = run_on_terminal(["--data-dir", self.data_dir, "scan"], env=self.env)
        self.assertEqual((status, errors), (0, b""), data)
        self.assertNotIn(b"\x1b", data)
        self.assertNotIn(b"\x07", data)
        self.assertIn("WARN mervane_lib::collectors::eventlog: wevtutil failed to start for channel "
                      "Sys\ufffd]0;owned\ufffdtem\ufffd[2J".encode("utf-8"), data)
        # Redirected, the line keeps its bytes.
        out = self.cli_in_data_dir("scan")
        self.assertEqual(out.status, 0, out)
        self.assertIn(b"for channel " + self.CHANNEL.encode("utf-8") + b"\n", out.stdout_bytes)


@unittest.skipIf(IS_WINDOWS_BUILD, "/dev/full is a POSIX device")
class StreamsThatCannotBeWritten(CliTestCase):
    def test_parser_exits_keep_their_status(self):
        cases = [
            ([], "stderr", 2),
            (["no-such-command"], "stderr", 2),
            (["issues"], "stderr", 2),
            (["scan", "--bogus"], "stderr", 2),
            (["--help"], "stdout", 0),
            (["issues", "list", "--help"], "stdout", 0),
            (["--version"], "stdout", 0),
        ]
        for args, stream, status in cases:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    streams = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, stream: full}
                    proc = subprocess.run(WRAPPER + [CLI] + args, env=self.env, timeout=30, **streams)
                self.assertEqual(proc.returncode, status)
        self.assertFalse(os.path.exists(self.data_dir))


class StoreRows(CliTestCase):
    """Rows of the store written with values of the wrong type, as another program might."""

    def setUp(self):
        super().setUp()
        self.assertEqual(self.cli_in_data_dir("issues", "list").status, 0)
        seed.insert_issue(self.data_dir, "i1", "Disk trouble", "threshold")
        self.sql("INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, warning_count) "
                 "VALUES ('2999-01-01T00:00:00+00:00', 90, 1.0, 2.0, 3.0, NULL, 0, 1)")

    def sql(self, statement):
        con = sqlite3.connect(seed.db_path(self.data_dir))
        try:
            with con:
                con.execute(statement)
        finally:
            con.close()

    def test_values_of_the_wrong_type_fail_their_row(self):
        cases = [
            ("UPDATE issues SET occurrence_count = 'many'", ["issues", "list", "--all", "--json"],
             "column occurrence_count holds text, not an integer"),
            ("UPDATE issues SET occurrence_count = 2.9", ["issues", "show", "i1"],
             "column occurrence_count holds a real number, not an integer"),
            ("UPDATE issues SET acknowledged = 'yes'", ["issues", "list", "--all", "--json"],
             "column acknowledged holds text, not an integer"),
            ("UPDATE issues SET title = x'41'", ["issues", "list"], "column title holds a blob, not text"),
            ("UPDATE issues SET evidence = x'41'", ["export"], "column evidence holds a blob, not text"),
            ("UPDATE issues SET severity = x'41'", ["status"], "column severity holds a blob, not text"),
            ("UPDATE samples SET score = 'high'", ["timeline"], "column score holds text, not an integer"),
            ("UPDATE settings SET json = CAST(json AS BLOB)", ["config", "get"], "column json holds a blob, not text"),
        ]
        for change, args, message in cases:
            with self.subTest(change):
                self.sql(change)
                out = self.cli_in_data_dir(*args)
                self.assertEqual((out.status, out.stderr), (1, "error: " + message + "\n"), out)
                self.assertNotIn("Disk trouble", out.stdout, out)
                self.sql("DELETE FROM issues")
                seed.insert_issue(self.data_dir, "i1", "Disk trouble", "threshold")
                self.sql("UPDATE samples SET score = 90")
                self.sql("UPDATE settings SET json = CAST(json AS TEXT)")

    def test_acknowledged_text_is_not_open(self):
        self.sql("UPDATE issues SET acknowledged = 'yes'")
        self.assertRun(self.cli_in_data_dir("issues", "list", "--json"), 0, "[]\n", "")
        out = self.cli_in_data_dir("status")
        self.assertIn("Open:  0 critical, 0 warning, 0 info\n", out.stdout, out)

    def test_a_cost_that_is_not_a_number_reads_as_none(self):
        self.sql("UPDATE issues SET triage_cost_usd = 'cheap', triage_detail = x'41'")
        out = self.cli_in_data_dir("issues", "show", "i1", "--json")
        self.assertEqual(out.status, 0, out)
        shown = json.loads(out.stdout)
        self.assertEqual((shown["triage_cost_usd"], shown["triage_detail"]), (None, None))


@unittest.skipIf(IS_WINDOWS_BUILD, "FIFOs are made with the POSIX call")
class FilesThatNeverEnd(GeminiCase):
    """A FIFO with no writer where the program expects a file: opening it must not wait for one."""

    def setUp(self):
        super().setUp()
        self.fifo = os.path.join(self.home, "never.log")
        os.mkfifo(self.fifo)
        seed.insert_issue(self.data_dir, "f1", "Log trouble", "filelog:" + self.fifo, evidence="Path: x\n\nERROR y")
        self.verified_key()


    def test_fifos_read_as_files_that_cannot_be_read(self):
        def fifo_in_data_dir(name):
            def make():
                path = os.path.join(self.data_dir, name)
                if os.path.exists(path):
                    os.remove(path)
                os.mkfifo(path)
            return make

        cases = [
            ("log excerpt of issues explain", lambda: None, ["issues", "explain", "f1"], "Fine.\n",
             "## Recent log tail\nPath: %s\n```\n\n```\n" % self.fifo),
            ("log excerpt of gemini eval", lambda: None, ["gemini", "eval"],
             "Fine.\n\n[0 prompt + 0 output tokens \u00b7 est. $0.000000]\n",
             "Open issues exist but no readable log tails were available.\n"),
            ("pid file", fifo_in_data_dir("mervane-agent.pid"), ["stop"], "Mervane agent is not running.\n", None),
            ("activity log file", fifo_in_data_dir("mervane.log"),
             ["config", "get", "poll_seconds"], "15\n", None),
        ]
        for name, make, args, stdout, prompt_part in cases:
            with self.subTest(name):
                make()
                sent = len(self.gemini.requests)
                self.gemini.reply(200, fake_gemini.reply_body("Fine."))
                out = self.cli_in_data_dir(*args, timeout=20)
                self.assertRun(out, 0, stdout=stdout, stderr="")
                if prompt_part:
                    (request,) = self.gemini.requests[sent:]
                    self.assertIn(prompt_part, request.json()["contents"][0]["parts"][0]["text"])


if __name__ == "__main__":
    unittest.main()
