"""issues and groups commands over seeded issues: text and JSON forms, filters, triage sentences."""

import json
import sqlite3
import unittest

from clirun import CliTestCase, IS_WINDOWS_BUILD, run_on_terminal
import fake_gemini
import seed_store as seed
from settings_db import LOOPBACK_TARGET, edit_settings, stored_settings


class IssueCommands(CliTestCase):
    def setUp(self):
        super().setUp()
        # The first command creates the data dir, the database and its settings row.
        self.assertRun(self.cli_in_data_dir("issues", "list"), 0, "No matching issues.\n", "")
        edit_settings(self.data_dir, lambda s: s.update(latency_targets=[LOOPBACK_TARGET], event_channels=[],
                                                        file_log_paths=[]))

    def seed_three(self):
        seed.insert_issue(self.data_dir, "c1", "Disk almost full", "filelog:/var/log/app/a.log", "critical",
                          "storage", count=3, recommendations=["Free space", "Move files"],
                          evidence="line one\nline two")
        seed.insert_issue(self.data_dir, "w1", "Service crashed", "eventlog:System", "warning", "stability",
                          count=2)
        seed.insert_issue(self.data_dir, "i1", "Slow Wi-Fi", "threshold", "info", "network")

    def test_empty_store(self):
        self.assertRun(self.cli_in_data_dir("issues", "list", "--json"), 0, "[]\n", "")
        self.assertRun(self.cli_in_data_dir("groups", "list"), 0, "No open issue groups.\n", "")
        self.assertRun(self.cli_in_data_dir("groups", "list", "--json"), 0, "[]\n", "")

    def test_list_text_and_filters(self):
        self.seed_three()
        self.assertRun(self.cli_in_data_dir("issues", "list"), 0,
                       "[critical] Disk almost full (3x)  c1\n"
                       "    group: log:/var/log/app\n"
                       "[warning] Service crashed (2x)  w1\n"
                       "    group: event:eventlog:System\n"
                       "[info] Slow Wi-Fi (1x)  i1\n"
                       "    group: live\n"
                       "\n"
                       "3 issue(s).\n", "")
        cases = [
            (["--severity", "INFO"], ["i1"]),
            (["--severity", "nonsense"], ["w1"]),
            (["--severity", "Critical"], ["c1"]),
            (["--group", "LOG:/VAR/LOG/APP"], ["c1"]),
            (["--group", " live"], []),
            (["--group", "live", "--severity", "warning"], []),
        ]
        for extra, ids in cases:
            with self.subTest(extra=extra):
                out = self.cli_in_data_dir("issues", "list", "--json", *extra)
                self.assertEqual(out.status, 0, out)
                self.assertEqual([i["id"] for i in json.loads(out.stdout)], ids)
        self.assertRun(self.cli_in_data_dir("issues", "list", "--group", "nope"), 0, "No matching issues.\n", "")

    def test_list_json_is_pretty_records_in_declared_order(self):
        seed.insert_issue(self.data_dir, "a", "T \u2026", "threshold", "info", "network")
        out = self.cli_in_data_dir("issues", "list", "--json")
        self.assertEqual(out.status, 0, out)
        self.assertTrue(out.stdout.startswith('[\n  {\n    "id": "a",\n    "fingerprint": "fp-a",\n'), out)
        self.assertIn('"title": "T \u2026"', out.stdout)
        self.assertTrue(out.stdout.endswith("  }\n]\n"))

    def test_all_includes_acknowledged_and_ignored(self):
        self.seed_three()
        self.assertRun(self.cli_in_data_dir("groups", "ignore", "live"), 0, "Ignoring group live.\n", "")
        self.assertTrue(seed.acknowledged(self.data_dir, "i1"))
        ids = lambda *a: [i["id"] for i in json.loads(self.cli_in_data_dir("issues", "list", "--json", *a).stdout)]
        self.assertEqual(ids(), ["c1", "w1"])
        self.assertEqual(ids("--all"), ["c1", "w1", "i1"])
        # The filters apply to the acknowledged and hidden issues that --all brings in.
        self.assertEqual(ids("--group", "LIVE"), [])
        self.assertEqual(ids("--all", "--group", "LIVE"), ["i1"])
        self.assertEqual(ids("--all", "--severity", "info", "--group", "live"), ["i1"])
        self.assertEqual(ids("--all", "--severity", "critical", "--group", "live"), [])
        self.assertRun(self.cli_in_data_dir("groups", "unignore", "live"), 0, "No longer ignoring group live.\n", "")
        self.assertRun(self.cli_in_data_dir("groups", "unignore", "never"), 0, "No longer ignoring group never.\n", "")
        self.assertEqual(stored_settings(self.data_dir)["ignored_group_keys"], [])

    def test_show(self):
        self.seed_three()
        out = self.cli_in_data_dir("issues", "show", "c1")
        # Opening the store stamps stored evidence with its log time; the evidence prints as stored.
        evidence = seed.evidence(self.data_dir, "c1")
        self.assertTrue(evidence.endswith("line one\nline two"), evidence)
        self.assertRun(out, 0,
                       "Disk almost full [critical]\n"
                       "Category: storage\n"
                       "Summary:  Something happened\n"
                       "Seen:     3x\n"
                       "First:    2024-05-01T10:00:00+00:00\n"
                       "Last:     2024-05-01T11:00:00+00:00\n"
                       "Source:   filelog:/var/log/app/a.log\n"
                       "What to try:\n"
                       "  - Free space\n"
                       "  - Move files\n"
                       "Evidence:\n" + evidence + "\n", "")
        out = self.cli_in_data_dir("issues", "show", "w1")
        self.assertNotIn("What to try:", out.stdout)
        self.assertNotIn("Evidence:", out.stdout)
        out = self.cli_in_data_dir("issues", "show", "w1", "--json")
        self.assertEqual(json.loads(out.stdout)["id"], "w1")
        self.assertTrue(out.stdout.startswith('{\n  "id": "w1",\n'), out)
        for bad in ["missing", "x' OR '1'='1", "\u00e9\u2026"]:
            with self.subTest(id=bad):
                self.assertRun(self.cli_in_data_dir("issues", "show", bad), 1, "",
                               f"error: Issue '{bad}' not found\n")

    def test_dismiss_and_mark_seen(self):
        self.seed_three()
        self.assertRun(self.cli_in_data_dir("issues", "dismiss", "w1"), 0, "Dismissed issue w1.\n", "")
        self.assertRun(self.cli_in_data_dir("issues", "dismiss", "w1"), 0, "Dismissed issue w1.\n", "")
        self.assertRun(self.cli_in_data_dir("issues", "dismiss", "zz"), 0, "No open issue with id zz.\n", "")
        self.assertRun(self.cli_in_data_dir("issues", "mark-seen", "--group", "LIVE"), 0,
                       "Marked 1 issue(s) seen in group LIVE.\n", "")
        self.assertRun(self.cli_in_data_dir("issues", "mark-seen", "--group", "LIVE"), 0,
                       "Marked 0 issue(s) seen in group LIVE.\n", "")
        self.assertRun(self.cli_in_data_dir("issues", "mark-seen", "--log", "/var/log/app/a.log"), 0,
                       "Marked 1 issue(s) seen for /var/log/app/a.log.\n", "")
        self.assertRun(self.cli_in_data_dir("issues", "mark-seen"), 1, "",
                       "error: Provide --group <key> or --log <path>.\n")
        self.assertRun(self.cli_in_data_dir("issues", "list"), 0, "No matching issues.\n", "")

    def test_groups_list_star_and_unstar(self):
        self.seed_three()
        seed.insert_issue(self.data_dir, "c2", "Another", "filelog:/var/log/app/b.log", "critical", count=1)
        self.assertRun(self.cli_in_data_dir("groups", "star", "EVENT:eventlog:System "), 0,
                       "Starred group EVENT:eventlog:System .\n", "")
        self.assertRun(self.cli_in_data_dir("groups", "star", " event:eventlog:system"), 0,
                       "Group  event:eventlog:system is already starred.\n", "")
        self.assertRun(self.cli_in_data_dir("groups", "list"), 0,
                       "  log:/var/log/app  (2 open)\n"
                       "* event:eventlog:System  (1 open)\n"
                       "  live  (1 open)\n", "")
        self.assertRun(self.cli_in_data_dir("groups", "list", "--json"), 0,
                       '[\n  {\n    "favorite": false,\n    "key": "log:/var/log/app",\n    "open_issues": 2\n  },\n'
                       '  {\n    "favorite": true,\n    "key": "event:eventlog:System",\n    "open_issues": 1\n  },\n'
                       '  {\n    "favorite": false,\n    "key": "live",\n    "open_issues": 1\n  }\n]\n', "")
        self.assertRun(self.cli_in_data_dir("groups", "unstar", "event:EVENTLOG:system"), 0,
                       "Unstarred group event:EVENTLOG:system.\n", "")
        self.assertRun(self.cli_in_data_dir("groups", "unstar", "event:eventlog:System"), 0,
                       "Group event:eventlog:System was not starred.\n", "")
        self.assertEqual(stored_settings(self.data_dir)["favorite_group_keys"], [])

    def test_explain(self):
        gemini = fake_gemini.start_for(self)
        self.env = gemini.env_for(self.env)
        seed.insert_issue(self.data_dir, "w1", "Service crashed", "eventlog:System", "warning", "stability")
        not_ready = "error: Add and test a Gemini API key in Settings before using Ask Gemini\n"
        # Without a verified key the readiness error comes first, whatever the id; nothing is sent.
        for verified, key in [(False, "k-123"), (True, "   ")]:
            edit_settings(self.data_dir, lambda s: s.update(gemini_api_key=key, gemini_key_verified=verified))
            for id in ["w1", "missing"]:
                with self.subTest(verified=verified, id=id):
                    self.assertRun(self.cli_in_data_dir("issues", "explain", id), 1, "", not_ready)
        self.assertEqual(gemini.requests, [])

        edit_settings(self.data_dir, lambda s: s.update(gemini_api_key="k-123", gemini_key_verified=True))
        self.assertRun(self.cli_in_data_dir("issues", "explain", "missing"), 1, "", "error: Issue not found\n")
        self.assertEqual(gemini.requests, [])

        # The parts joined by line feeds and trimmed, printed as they are; the usage is not shown.
        gemini.reply(200, fake_gemini.reply_body("  It crashed \u2014 twice.", "Restart it.\n",
                                                 usage={"promptTokenCount": 10, "candidatesTokenCount": 5}))
        self.assertRun(self.cli_in_data_dir("issues", "explain", "w1"), 0, "It crashed \u2014 twice.\nRestart it.\n", "")
        [request] = gemini.requests
        self.assertEqual(request.path, "/v1beta/models/gemini-3.5-flash:generateContent")
        self.assertEqual(request.headers["x-goog-api-key"], "k-123")
        self.assertIn("Service crashed", request.json()["contents"][0]["parts"][0]["text"])

        gemini.reply(403, fake_gemini.error_body("key revoked"))
        out = self.cli_in_data_dir("issues", "explain", "w1")
        self.assertEqual((out.status, out.stderr), (1, "error: Gemini API key invalid or blocked (403): key revoked\n"),
                         out)
        gemini.reply(200, fake_gemini.reply_body(" \n "))
        self.assertRun(self.cli_in_data_dir("issues", "explain", "w1"), 1, "", "error: Gemini returned no text\n")

    def test_a_listing_that_fails_part_way_keeps_what_went_out(self):
        # Enough issues for several 64 KiB pieces of either form, and last in the listing's order
        # one whose title the store cannot read.
        seed.insert_issues(self.data_dir, [seed.issue_row("w%04d" % i, "Warning number %d" % i, "threshold",
                                                          count=10_000 - i) for i in range(3000)])
        seed.insert_issue(self.data_dir, "zz", "Broken title", "threshold", "info")
        for form in [[], ["--json"]]:
            with self.subTest(form=form):
                whole = self.cli_in_data_dir("issues", "list", *form)
                self.assertEqual((whole.status, whole.stderr), (0, ""), whole)
                self.set_title_blob("zz", True)
                try:
                    out = self.cli_in_data_dir("issues", "list", *form)
                finally:
                    self.set_title_blob("zz", False)
                self.assertEqual((out.status, out.stderr), (1, "error: column title holds a blob, not text\n"))
                self.assertGreaterEqual(len(out.stdout), 64 * 1024)
                self.assertLess(len(out.stdout), len(whole.stdout))
                self.assertTrue(whole.stdout.startswith(out.stdout))
                self.assertTrue(out.stdout.endswith("\n"))

    def set_title_blob(self, id, blob):
        con = sqlite3.connect(seed.db_path(self.data_dir))
        try:
            with con:
                con.execute("UPDATE issues SET title = CAST(title AS %s) WHERE id = ?" % ("BLOB" if blob else "TEXT"),
                            (id,))
        finally:
            con.close()

    def test_output_to_a_pipe_keeps_control_characters(self):
        seed.insert_issue(self.data_dir, "e1", "bad \x1b[2J title", "threshold")
        out = self.cli_in_data_dir("issues", "list")
        self.assertIn(b"bad \x1b[2J title", out.stdout_bytes)

    @unittest.skipIf(IS_WINDOWS_BUILD, "a pseudo-terminal is a POSIX facility")
    def test_terminal_gets_control_characters_neutralised(self):
        seed.insert_issue(self.data_dir, "e1", "bad \x1b[2J\r title", "threshold")
        status, data, errors = run_on_terminal(["--data-dir", self.data_dir, "issues", "list"], env=self.env)
        self.assertEqual(status, 0, errors)
        self.assertNotIn(b"\x1b", data)
        self.assertIn("bad \ufffd[2J\ufffd title".encode("utf-8"), data)

    def test_corrupted_database(self):
        path = seed.db_path(self.data_dir)
        with open(path, "wb") as f:
            f.write(b"this is not a database" * 100)
        with open(path, "rb") as f:
            before = f.read()
        # Opening the store fails first: watch prints no header and none of them writes to the file.
        for command in [["issues", "list"], ["issues", "dismiss", "x"], ["groups", "star", "live"], ["scan"],
                        ["watch", "--interval", "2"], ["metrics", "--json"]]:
            with self.subTest(command=command):
                out = self.cli_in_data_dir(*command)
                self.assertRun(out, 1, "", "error: file is not a database\n")
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
