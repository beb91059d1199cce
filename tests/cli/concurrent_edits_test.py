"""Settings edits made by several commands at once: every edit reported done is kept."""

import os
import subprocess
import unittest

from clirun import CLI, IS_WINDOWS_BUILD, WRAPPER, CliTestCase, program_stderr
from settings_db import LOOPBACK_TARGET, edit_settings, stored_settings

# Under the emulator every start is slow: fewer commands still overlap.
PER_KIND = 3 if IS_WINDOWS_BUILD else 8


class ConcurrentEdits(CliTestCase):
    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("latency", "list", "--json"), 0)
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[LOOPBACK_TARGET], file_log_paths=[],
                                                        excluded_log_paths=[], event_channels=[]))

    def start(self, *args):
        return subprocess.Popen(WRAPPER + [CLI, "--data-dir", self.data_dir] + list(args), env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_every_edit_that_succeeded_is_stored(self):
        logs = os.path.join(self.home, "logs")
        edits = []  # (process, settings key, the entry it adds)
        for i in range(PER_KIND):
            watched = os.path.join(logs, f"app{i}.log")
            excluded = os.path.join(logs, f"old{i}")
            url = f"http://127.0.0.1:9/target{i}"
            channel = f"Channel{i}"
            edits += [
                (self.start("sources", "watch", "add", watched), "file_log_paths", watched),
                (self.start("sources", "exclude", "add", excluded), "excluded_log_paths", excluded),
                (self.start("latency", "add", url), "latency_targets", url),
                (self.start("channels", "add", channel), "event_channels", channel),
            ]
        done = []
        for proc, key, entry in edits:
            out, err = proc.communicate(timeout=120)
            err = program_stderr(proc.args[len(WRAPPER) + 1:], err)
            # A command that could not get the database's lock in time says so; it never reports an
            # edit that is then lost.
            self.assertIn((proc.returncode, err), [(0, b""), (1, b"error: database is locked\n")], (key, entry, out))
            if proc.returncode == 0:
                done.append((key, entry))
        self.assertTrue(done)
        stored = stored_settings(self.data_dir)
        for key, entry in done:
            values = stored[key]
            if key == "latency_targets":
                values = [t["url"] for t in values]
            self.assertIn(entry, values, key)


if __name__ == "__main__":
    unittest.main()
