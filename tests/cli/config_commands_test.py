"""config and the Gemini commands that need no Gemini service, on temp data dirs without latency targets."""

import json
import os
import sqlite3
import unittest

from clirun import CliTestCase
from settings_db import LOOPBACK_TARGET, edit_settings, stored_settings

MASK = "\u2022" * 16


class SettingsCase(CliTestCase):
    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("config", "get", "poll_seconds"), 0, stdout="15\n", stderr="")
        self.edit_settings(lambda s: s.update(latency_targets=[LOOPBACK_TARGET]))

    def edit_settings(self, change):
        edit_settings(self.data_dir, change)

    def stored(self):
        return stored_settings(self.data_dir)

    def ok(self, *args, stdout, stdin=b""):
        self.assertRun(self.cli_in_data_dir(*args, stdin=stdin), 0, stdout=stdout, stderr="")

    def fails(self, *args, message, stdin=b""):
        self.assertRun(self.cli_in_data_dir(*args, stdin=stdin), 1, stdout="", stderr="error: " + message + "\n")


class ConnectionsClosedAtExit(SettingsCase):
    def test_a_command_that_logs_leaves_no_write_ahead_log(self):
        # Saving records "settings persisted" in the activity log through its own connection.
        self.ok("config", "poll", "30", stdout="Poll interval: 30 second(s).\n")
        # Looked at before this test opens the database itself: its own close would clean up too.
        self.assertEqual([name for name in os.listdir(self.data_dir) if name.endswith("-wal")], [])
        con = sqlite3.connect(os.path.join(self.data_dir, "mervane.db"))
        try:
            (logged,) = con.execute("SELECT COUNT(*) FROM activity_log WHERE message = 'settings persisted'").fetchone()
        finally:
            con.close()
        self.assertGreater(logged, 0)
        self.assertEqual(self.stored()["poll_seconds"], 30)


class ConfigGet(SettingsCase):
    def test_all_settings_sorted_pretty_with_the_key_masked(self):
        self.edit_settings(lambda s: s.update(gemini_api_key="secret-key", gemini_model="  ",
                                              latency_targets=[{"url": "http://127.0.0.1:1/", "label": "L"}]))
        out = self.cli_in_data_dir("config", "get")
        self.assertEqual((out.status, out.stderr), (0, ""))
        self.assertTrue(out.stdout.endswith("}\n"))
        value = json.loads(out.stdout)
        self.assertEqual(list(value), sorted(value))
        self.assertEqual(len(value), 24)
        self.assertEqual(value["gemini_api_key"], MASK)
        self.assertEqual(value["gemini_model"], "gemini-3.5-flash")
        self.assertNotIn("secret-key", out.stdout)
        self.assertIn('  "latency_targets": [\n    {\n      "label": "L",\n      "url": "http://127.0.0.1:1/"\n'
                      '    }\n  ],\n', out.stdout)
        self.assertIn('  "gemini_auto_triage_cost_usd": 0.0,\n', out.stdout)

    def test_one_value_compact(self):
        self.edit_settings(lambda s: s.update(event_channels=["System", "A \"quoted\" one"]))
        for key, shown in [("poll_seconds", "15"), ("gemini_model", '"gemini-3.5-flash"'),
                           ("notify_warning", "false"), ("event_channels", '["System","A \\"quoted\\" one"]'),
                           ("latency_targets", '[{"label":"Discard","url":"http://127.0.0.1:9/"}]'), ("gemini_auto_triage_cost_usd", "0.0")]:
            with self.subTest(key=key):
                self.ok("config", "get", key, stdout=shown + "\n")

    def test_unknown_keys(self):
        for key in ["POLL_SECONDS", "poll", "", "nope"]:
            with self.subTest(key=key):
                self.fails("config", "get", key, message="Unknown setting '" + key + "'.")


class ConfigSet(SettingsCase):
    def test_accepted_values(self):
        cases = [
            ("notify_warning", " Yes\t", "notify_warning", True),
            ("startup", "off", "start_with_windows", False),
            ("start_with_windows", "1", "start_with_windows", True),
            ("notify_critical", "FALSE", "notify_critical", False),
            ("poll", "+30", "poll_seconds", 30),
            ("poll_seconds", "18446744073709551615", "poll_seconds", 18446744073709551615),
            ("retention", "0", "retention_days", 0),
            ("retention_days", "4294967295", "retention_days", 4294967295),
        ]
        for key, value, field, stored in cases:
            with self.subTest(key=key, value=value):
                self.ok("config", "set", key, value, stdout="Updated " + key + ".\n")
                self.assertEqual(self.stored()[field], stored)

    def test_refused_values_save_nothing(self):
        before = self.stored()
        number = "poll_seconds must be a number: "
        days = "retention_days must be a number: "
        cases = [
            ("startup", "maybe", "Expected a boolean (on/off), got 'maybe'."),
            ("notify_critical", "", "Expected a boolean (on/off), got ''."),
            ("notify_warning", " ON OFF ", "Expected a boolean (on/off), got 'on off'."),
            ("poll", " 30", number + "invalid digit found in string"),
            ("poll_seconds", "abc", number + "invalid digit found in string"),
            ("poll", "", number + "cannot parse integer from empty string"),
            ("poll", "-1", number + "invalid digit found in string"),
            ("poll", "18446744073709551616", number + "number too large to fit in target type"),
            ("retention", "4294967296", days + "number too large to fit in target type"),
            ("retention_days", "7.5", days + "invalid digit found in string"),
        ]
        for key, value, message in cases:
            with self.subTest(key=key, value=value):
                self.fails("config", "set", "--", key, value, message=message)
        supported = ("' via the CLI. Supported: start_with_windows, notify_critical, notify_warning, "
                     "retention_days, poll_seconds.")
        for key in ["Poll", "gemini_api_key", "latency_targets", " poll", ""]:
            with self.subTest(key=key):
                self.fails("config", "set", key, "1", message="Cannot set '" + key + supported)
        self.assertEqual(self.stored(), before)


class ConfigShortcuts(SettingsCase):
    def test_each_sets_its_field(self):
        self.ok("config", "startup", "off", stdout="Start at login: off\n")
        self.ok("config", "notify", "warning", "on", stdout="Notify on warning: on\n")
        self.ok("config", "notify", "critical", "off", stdout="Notify on critical: off\n")
        self.ok("config", "retention", "4294967295", stdout="History retention: 4294967295 day(s).\n")
        self.ok("config", "poll", "0", stdout="Poll interval: 0 second(s).\n")
        self.ok("gemini", "auto-triage", "off", stdout="Gemini auto-triage: off\n")
        s = self.stored()
        self.assertEqual((s["start_with_windows"], s["notify_warning"], s["notify_critical"], s["retention_days"],
                          s["poll_seconds"], s["gemini_auto_triage"]), (False, True, False, 4294967295, 0, False))

    def test_notify_leaves_the_other_kind(self):
        self.ok("config", "notify", "warning", "off", stdout="Notify on warning: off\n")
        self.assertEqual((self.stored()["notify_warning"], self.stored()["notify_critical"]), (False, True))

    def test_retention_beyond_32_bits_saves_nothing(self):
        before = self.stored()
        self.fails("config", "retention", "4294967296",
                   message="retention_days must be a number: number too large to fit in target type")
        self.assertEqual(self.stored(), before)

    def test_saving_keeps_the_stored_key(self):
        self.edit_settings(lambda s: s.update(gemini_api_key="kept", gemini_key_verified=True))
        self.ok("config", "poll", "20", stdout="Poll interval: 20 second(s).\n")
        self.assertEqual((self.stored()["gemini_api_key"], self.stored()["gemini_key_verified"]), ("kept", True))


class GeminiKeyInput(SettingsCase):
    def test_missing_or_blank_keys(self):
        self.fails("gemini", "set-key", message="Provide the key as an argument or use --stdin.")
        self.fails("gemini", "set-key", " \t ", message="No API key provided.")
        self.fails("gemini", "set-key", "--stdin", message="No API key provided.")
        self.fails("gemini", "set-key", "--stdin", stdin=b"  \n\r\n", message="No API key provided.")
        self.fails("gemini", "set-key", "ignored-argument", "--stdin", stdin=b"\n", message="No API key provided.")

    def test_stdin_that_is_not_utf8(self):
        self.fails("gemini", "set-key", "--stdin", stdin=b"key\xff\n", message="stream did not contain valid UTF-8")
        self.assertEqual(self.stored()["gemini_api_key"], "")

    def test_clear_removes_key_and_mark(self):
        self.edit_settings(lambda s: s.update(gemini_api_key="secret", gemini_key_verified=True))
        self.ok("gemini", "clear", stdout="Gemini key removed.\n")
        self.assertEqual((self.stored()["gemini_api_key"], self.stored()["gemini_key_verified"]), ("", False))


if __name__ == "__main__":
    unittest.main()
