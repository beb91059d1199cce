"""A pass under a small open-file limit on a machine with more processes than the limit: the process
list leaves the latency probes and the watched files the descriptors they need."""

import json
import os
import resource
import sqlite3
import subprocess
import unittest

from clirun import IS_WINDOWS_BUILD, CliTestCase
import loopback_server
import seed_store as seed
from settings_db import edit_settings

TARGETS = 12
WATCHED_FILES = 20


def open_file_limit(limit):
    def lower():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    return lower


@unittest.skipIf(IS_WINDOWS_BUILD, "an open-file limit is a POSIX limit, and the Windows build under wine lists "
                                   "only wine's own processes")
class SmallOpenFileLimit(CliTestCase):
    def setUp(self):
        super().setUp()
        self.assertEqual(self.cli_in_data_dir("issues", "list").status, 0)
        # More processes than the largest limit below, whatever else runs on the machine.
        for _ in range(150):
            child = subprocess.Popen(["sleep", "300"])
            self.addCleanup(child.wait)
            self.addCleanup(child.kill)
        server = loopback_server.start_for(self)
        self.targets = [{"url": "%s?n=%d" % (server.target["url"], n), "label": "t%d" % n} for n in range(TARGETS)]
        self.folder = os.path.join(self.home, "logs")
        os.mkdir(self.folder)
        self.files = []
        for n in range(WATCHED_FILES):
            self.files.append(os.path.join(self.folder, "app%02d.log" % n))
            with open(self.files[-1], "w") as f:
                f.write("2024-05-01 10:00:00 INFO started\n")
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=self.targets, event_channels=[],
                                                        file_log_paths=[self.folder]))

    def cursors(self):
        con = sqlite3.connect(seed.db_path(self.data_dir))
        try:
            with con:
                paths = sorted(path for (path,) in con.execute("SELECT path FROM file_log_cursors"))
                con.execute("DELETE FROM file_log_cursors")
        finally:
            con.close()
        return paths

    def test_every_probe_answers_and_every_watched_file_gets_its_cursor(self):
        for limit in [64, 128]:
            with self.subTest(limit=limit):
                out = self.cli_in_data_dir("metrics", "--json", preexec_fn=open_file_limit(limit))
                self.assertEqual((out.status, out.stderr), (0, ""), out)
                latency = json.loads(out.stdout[out.stdout.find("{"):])["latency"]
                self.assertEqual([(r["label"], r["ok"], r["error"]) for r in latency],
                                 [(t["label"], True, None) for t in self.targets])
                self.assertEqual(self.cursors(), self.files)
                # No warning of failed probes before the document.
                self.assertTrue(out.stdout.startswith("{"), out.stdout[:300])


if __name__ == "__main__":
    unittest.main()
