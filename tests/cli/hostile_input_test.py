"""Inputs from outside the program that are malformed or built to hurt: each ends in the documented
error or fallback, never in a crash, a hang or an invented value."""

import os
import re
import resource
import unittest

from clirun import CliTestCase, IS_WINDOWS_BUILD
import fake_gemini
from gemini_case import GeminiCase
import loopback_server
import seed_store as seed
from settings_db import edit_settings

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
