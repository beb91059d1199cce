"""export to standard output and to a file; its scan probes only a loopback latency target."""

import datetime
import json
import os
import unittest

from clirun import CliTestCase, IS_WINDOWS_BUILD
import loopback_server
import seed_store as seed
from settings_db import edit_settings

NOTE = "Local export only \u2014 no data was sent to a server. Gemini API key was not included."


class Export(CliTestCase):
    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("config", "get", "poll_seconds"), 0, stdout="15\n", stderr="")
        target = loopback_server.start_for(self).target
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[target], event_channels=[],
                                                        file_log_paths=[], gemini_api_key="never-exported-key"))
        now = datetime.datetime.now(datetime.timezone.utc).isoformat()
        seed.insert_issue(self.data_dir, "11111111-1111-4111-8111-111111111111", "Dismissed one", "live",
                          acknowledged=True, first_seen=now, last_seen=now)

    def check_bundle(self, text):
        bundle = json.loads(text)
        self.assertEqual(list(bundle), ["exported_at", "health", "issues", "note"])
        self.assertEqual(bundle["note"], NOTE)
        self.assertEqual(list(bundle["health"])[:2], ["score", "status_line"])
        self.assertIn("Dismissed one", [issue["title"] for issue in bundle["issues"]])
        self.assertTrue(text.startswith('{\n  "exported_at": "'), text)
        self.assertNotIn("never-exported-key", text)

    def test_to_standard_output_with_a_final_line_feed(self):
        out = self.cli_in_data_dir("export")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        self.assertTrue(out.stdout.endswith("\n}\n") and not out.stdout.endswith("\n\n"), out)
        self.check_bundle(out.stdout)

    def test_to_a_file_without_a_final_line_feed(self):
        path = os.path.join(self.home, "bundle.json")
        with open(path, "w") as f:
            f.write("x" * 100000)
        self.assertRun(self.cli_in_data_dir("export", "--out", path), 0,
                       stdout="Wrote export bundle to " + path + ".\n", stderr="")
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\n}") and not data.startswith(b"\xef\xbb\xbf"), data[-20:])
        self.check_bundle(data.decode("utf-8"))

    def test_paths_that_cannot_be_written(self):
        blocker = os.path.join(self.home, "plain-file")
        with open(blocker, "w") as f:
            f.write("not a folder")
        cases = [
            (self.home, "Is a directory (os error 21)"),
            (os.path.join(self.home, "missing", "bundle.json"), "No such file or directory (os error 2)"),
            (os.path.join(blocker, "bundle.json"), "Not a directory (os error 20)"),
        ]
        for path, message in cases:
            with self.subTest(path=path):
                out = self.cli_in_data_dir("export", "--out", path)
                self.assertEqual((out.status, out.stdout), (1, ""), out)
                if IS_WINDOWS_BUILD:
                    self.assertTrue(out.stderr.startswith("error: writing " + path + ": "), out)
                else:
                    self.assertEqual(out.stderr, "error: writing " + path + ": " + message + "\n")
        self.assertFalse(os.path.exists(os.path.join(self.home, "missing")))


if __name__ == "__main__":
    unittest.main()
