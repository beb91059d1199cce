"""sources, channels, latency and timeline on temp data dirs without public latency targets."""

import datetime
import json
import os
import sqlite3
import unittest

from clirun import CliTestCase, IS_WINDOWS_BUILD
from settings_db import LOOPBACK_TARGET, edit_settings, stored_settings


class DataDirCase(CliTestCase):
    """A data dir opened once, its one latency target on loopback so nothing could probe a public host."""

    LOCAL = LOOPBACK_TARGET["url"]

    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("latency", "list", "--json"), 0)
        self.edit_settings(lambda s: s.update(latency_targets=[LOOPBACK_TARGET]))

    def edit_settings(self, change):
        edit_settings(self.data_dir, change)

    def stored_settings(self):
        return stored_settings(self.data_dir)

    def ok(self, *args, stdout):
        self.assertRun(self.cli_in_data_dir(*args), 0, stdout=stdout, stderr="")

    def fails(self, *args, message):
        self.assertRun(self.cli_in_data_dir(*args), 1, stdout="", stderr="error: " + message + "\n")


@unittest.skipIf(IS_WINDOWS_BUILD, "default watched locations are the POSIX ones")
class SourcesList(DataDirCase):
    def test_default_sections_and_json_key_order(self):
        own_log = os.path.join(self.data_dir, "mervane.log")
        self.ok("sources", "list", stdout=(
            "Watched locations:\n  /var/log/syslog\n  /var/log\n  " + own_log + "\n"
            "Excluded paths:\n  (none)\nIgnored logs:\n  (none)\nIgnored groups:\n  (none)\n"))
        self.ok("sources", "list", "--json", stdout=(
            '{\n  "excluded": [],\n  "ignored_groups": [],\n  "ignored_logs": [],\n  "watched": [\n'
            '    "/var/log/syslog",\n    "/var/log",\n    ' + json.dumps(own_log) + '\n  ]\n}\n'))


@unittest.skipIf(IS_WINDOWS_BUILD, "POSIX paths: the Windows build's platform migration rewrites them")
class SourcesWatch(DataDirCase):
    def setUp(self):
        super().setUp()
        self.edit_settings(lambda s: s.update(file_log_paths=["/srv/App/logs"]))

    def test_add_is_case_insensitive_and_keeps_paths_as_given(self):
        self.ok("sources", "watch", "add", "/SRV/app/LOGS", stdout="Already watching /SRV/app/LOGS.\n")
        # Not expanded, not checked for existence, not made absolute: the scan resolves them.
        for path in ["relative/logs", "~/logs", "/does/not/exist", " /padded "]:
            self.ok("sources", "watch", "add", path, stdout="Now watching " + path + ".\n")
        self.assertEqual(self.stored_settings()["file_log_paths"],
                         ["/srv/App/logs", "relative/logs", "~/logs", "/does/not/exist", " /padded "])

    def test_remove_takes_every_spelling_and_reports_a_missing_path(self):
        self.edit_settings(lambda s: s.update(file_log_paths=["/a", "/srv/app/logs", "/b", "/SRV/APP/LOGS"]))
        self.ok("sources", "watch", "remove", "/Srv/App/Logs", stdout="Stopped watching /Srv/App/Logs.\n")
        self.assertEqual(self.stored_settings()["file_log_paths"], ["/a", "/b"])
        self.ok("sources", "watch", "remove", "/Srv/App/Logs", stdout="/Srv/App/Logs was not in the watch list.\n")


@unittest.skipIf(IS_WINDOWS_BUILD, "the per-user folders searched are the POSIX (XDG) ones")
class SourcesDiscover(DataDirCase):
    """Log folders under the test's own home; the machine's /var/log suggestions are left out of
    the comparison, since they differ from machine to machine."""

    def make_logs(self, relative, names):
        folder = os.path.join(self.home, relative)
        os.makedirs(folder)
        for name in names:
            with open(os.path.join(folder, name), "w") as f:
                f.write("line\n")
        return folder

    def own(self, locations):
        return [loc for loc in locations if loc["display_path"].startswith("~/")]

    def test_suggestions_under_the_home_folder_in_order(self):
        watched = self.make_logs(".local/share/Alpha/logs", ["a%d.log" % i for i in range(12)])
        beta = self.make_logs(".config/beta/log", ["one.log", "app-log.txt", "messages", "notes.txt"])
        delta = self.make_logs(".local/share/Delta/log", ["readme.md"])
        gamma = self.make_logs(".local/state/Gamma/logs", ["x.log", "y.log"])
        self.edit_settings(lambda s: s.update(file_log_paths=["~/.local/share/ALPHA/logs"],
                                              excluded_log_paths=[os.path.join(self.home, ".local/state/Gamma")]))
        out = self.cli_in_data_dir("sources", "discover")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        lines = out.stdout.split("\n")
        self.assertEqual(lines[-1], "", out)
        self.assertEqual([line for line in lines if "~" in line], [
            "folder  ~/.config/beta/log  (3 log file(s))",
            "folder  ~/.local/share/Delta/log  (0 log file(s))",
            "folder  ~/.local/state/Gamma/logs  (0 log file(s), excluded)",
            "folder  ~/.local/share/Alpha/logs  (12 log file(s), watched)",
        ])
        self.assertRegex(out.stdout, r"^((folder  |file    )/\S*  \(\d+ log file\(s\)(, watched)?\)\n|.*~.*\n)+$")
        out = self.cli_in_data_dir("sources", "discover", "--json")
        self.assertEqual((out.status, out.stderr), (0, ""), out)
        self.assertTrue(out.stdout.startswith('[\n  {\n    "path": "') and out.stdout.endswith("  }\n]\n"), out)
        locations = json.loads(out.stdout)
        self.assertEqual([list(loc) for loc in locations[:1]],
                         [["path", "display_path", "label", "kind", "log_file_count", "already_watched", "excluded"]])
        self.assertEqual(self.own(locations), [
            {"path": beta, "display_path": "~/.config/beta/log", "label": "log", "kind": "folder",
             "log_file_count": 3, "already_watched": False, "excluded": False},
            {"path": delta, "display_path": "~/.local/share/Delta/log", "label": "log", "kind": "folder",
             "log_file_count": 0, "already_watched": False, "excluded": False},
            {"path": gamma, "display_path": "~/.local/state/Gamma/logs", "label": "logs", "kind": "folder",
             "log_file_count": 0, "already_watched": False, "excluded": True},
            {"path": watched, "display_path": "~/.local/share/Alpha/logs", "label": "logs", "kind": "folder",
             "log_file_count": 12, "already_watched": True, "excluded": False},
        ])


class SourcesExcludeIgnore(DataDirCase):
    def test_sentences_print_whether_or_not_the_list_changed(self):
        path = os.path.join(self.home, "app.log")
        for _ in range(2):
            self.ok("sources", "exclude", "add", path, stdout="Excluded " + path + " from scans.\n")
            self.ok("sources", "ignore", "add", path, stdout="Ignoring log " + path + ".\n")
        settings = self.stored_settings()
        self.assertEqual((settings["excluded_log_paths"], settings["ignored_log_paths"]), ([path], [path]))
        for _ in range(2):
            self.ok("sources", "exclude", "remove", path, stdout="Removed " + path + " from excludes.\n")
            self.ok("sources", "ignore", "remove", path, stdout="No longer ignoring log " + path + ".\n")
        settings = self.stored_settings()
        self.assertEqual((settings["excluded_log_paths"], settings["ignored_log_paths"]), ([], []))


class Channels(DataDirCase):
    def setUp(self):
        super().setUp()
        self.edit_settings(lambda s: s.update(event_channels=["System", "Application"]))

    def test_list_add_remove(self):
        self.ok("channels", "list", stdout="Event channels:\n  System\n  Application\n")
        self.ok("channels", "add", "system", stdout="Channel system already configured.\n")
        self.ok("channels", "add", "Setup", stdout="Added channel Setup.\n")
        self.ok("channels", "list", "--json", stdout='[\n  "System",\n  "Application",\n  "Setup"\n]\n')
        self.ok("channels", "remove", "APPLICATION", stdout="Removed channel APPLICATION.\n")
        self.ok("channels", "remove", "Application", stdout="Channel Application was not configured.\n")
        self.assertEqual(self.stored_settings()["event_channels"], ["System", "Setup"])

    @unittest.skipIf(IS_WINDOWS_BUILD, "the Windows build puts its default channels back into an empty list")
    def test_empty_list(self):
        self.edit_settings(lambda s: s.update(event_channels=[]))
        self.ok("channels", "list", stdout="Event channels:\n  (none)\n")
        self.ok("channels", "list", "--json", stdout="[]\n")

    def test_names_the_event_log_utility_would_misread_are_refused(self):
        cases = [
            ("", "Channel name must not be blank."),
            ("  \t", "Channel name must not be blank."),
            ("/q:*", "Channel name '/q:*' must not begin with '/' or '-'."),
            ("-h", "Channel name '-h' must not begin with '/' or '-'."),
            (" /rd:true", "Channel name ' /rd:true' must not begin with '/' or '-'."),
        ]
        for name, message in cases:
            with self.subTest(name=name):
                self.fails("channels", "add", "--", name, message=message)
        self.assertEqual(self.stored_settings()["event_channels"], ["System", "Application"])


class Latency(DataDirCase):
    def test_list_add_rename_remove(self):
        self.ok("latency", "list", "--json", stdout=(
            '[\n  {\n    "url": "http://127.0.0.1:9/",\n    "label": "Discard"\n  }\n]\n'))
        self.ok("latency", "add", "http://127.0.0.1:8080/ping", "--label", "  Local  ",
                stdout="Added latency target http://127.0.0.1:8080/ping.\n")
        self.ok("latency", "add", "http://localhost:9/x", stdout="Added latency target http://localhost:9/x.\n")
        self.ok("latency", "add", "HTTP://127.0.0.1:8080/PING", stdout="Target HTTP://127.0.0.1:8080/PING already exists.\n")
        self.ok("latency", "list", stdout=(
            "Discard        http://127.0.0.1:9/\n"
            "Local          http://127.0.0.1:8080/ping\n"
            "localhost      http://localhost:9/x\n"))
        self.ok("latency", "list", "--json", stdout=(
            '[\n  {\n    "url": "http://127.0.0.1:9/",\n    "label": "Discard"\n  },\n'
            '  {\n    "url": "http://127.0.0.1:8080/ping",\n    "label": "Local"\n  },\n'
            '  {\n    "url": "http://localhost:9/x",\n    "label": "localhost"\n  }\n]\n'))
        self.ok("latency", "rename", "http://127.0.0.1:8080/PING", "--label", "  ",
                stdout="Renamed http://127.0.0.1:8080/PING to '  '.\n")
        self.assertEqual(self.stored_settings()["latency_targets"][1]["label"], "")
        self.ok("latency", "rename", "http://localhost:9/x", "--label", "A very long label",
                stdout="Renamed http://localhost:9/x to 'A very long label'.\n")
        self.ok("latency", "list", stdout=(
            "Discard        http://127.0.0.1:9/\n"
            "127.0.0.1      http://127.0.0.1:8080/ping\n"
            "A very long label http://localhost:9/x\n"))
        self.ok("latency", "remove", "http://LOCALHOST:9/x", stdout="Removed latency target http://LOCALHOST:9/x.\n")
        self.ok("latency", "remove", "http://localhost:9/x", stdout="No latency target with URL http://localhost:9/x.\n")

    def test_rename_of_a_missing_url_is_an_error(self):
        self.fails("latency", "rename", "http://127.0.0.1:1/", "--label", "x",
                   message="No latency target with URL http://127.0.0.1:1/.")

    def test_malformed_urls_are_kept_as_given_but_a_blank_one_is_refused(self):
        for url in ["127.0.0.1:8080", "http://", "not a url"]:
            with self.subTest(url=url):
                self.ok("latency", "add", url, stdout="Added latency target " + url + ".\n")
        self.ok("latency", "list", stdout=(
            "Discard        http://127.0.0.1:9/\n"
            "127.0.0.1      127.0.0.1:8080\n"
            "               http://\n"
            "not a url      not a url\n"))
        for url in ["", "   "]:
            with self.subTest(url=url):
                self.fails("latency", "add", url, message="Latency target URL must not be blank.")
        self.assertEqual(len(self.stored_settings()["latency_targets"]), 4)


class Timeline(DataDirCase):
    def add_sample(self, hours_ago, score, critical, warning):
        stamp = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=hours_ago))
        text = stamp.strftime("%Y-%m-%dT%H:%M:%S.%f+00:00")
        with sqlite3.connect(os.path.join(self.data_dir, "mervane.db")) as db:
            db.execute("INSERT INTO samples (timestamp, score, cpu, memory, disk_free, wifi, critical_count, "
                       "warning_count) VALUES (?, ?, 1.0, 2.0, 3.0, NULL, ?, ?)", (text, score, critical, warning))
        db.close()
        return text

    def test_no_samples(self):
        for hours, shown in [([], "24"), (["--hours", "0"], "0"), (["--hours=-5"], "-5")]:
            with self.subTest(hours=hours):
                self.ok("timeline", *hours, stdout="No samples in the last " + shown + " hour(s).\n")
        self.ok("timeline", "--json", stdout="[]\n")

    def test_samples_in_the_window_oldest_first(self):
        self.add_sample(48, 10, 9, 9)
        older = self.add_sample(3, 64, 2, 1)
        newer = self.add_sample(1, 85, 0, 3)
        self.ok("timeline", stdout=(
            older + "  score 64 (Poor)  2c/1w\n" + newer + "  score 85 (Good)  0c/3w\n\n2 sample(s).\n"))
        self.ok("timeline", "--hours", "2", "--json", stdout=(
            '[\n  {\n    "timestamp": "' + newer + '",\n    "score": 85,\n    "critical_count": 0,\n'
            '    "warning_count": 3\n  }\n]\n'))
        self.assertIn("score 10 (Poor)  9c/9w", self.cli_in_data_dir("timeline", "--hours", "9999999999").stdout)


if __name__ == "__main__":
    unittest.main()
