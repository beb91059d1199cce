"""The shared set-up of the gemini command tests: a data dir whose only latency target is a
loopback server (so the scan of gemini eval stays on this machine) and a loopback fake Gemini
server that the program is pointed at."""

import json
import re

from clirun import CliTestCase
import fake_gemini
import loopback_server
from settings_db import edit_settings, stored_settings

NOT_READY = "Add and test a Gemini API key in Settings before using Ask Gemini"
PING_SYSTEM = "You are a connectivity check. Reply with exactly: OK"
STAMP = re.compile(r"^\S+ (?= ?(ERROR|WARN|INFO|DEBUG|TRACE) )", re.M)


def without_times(console):
    """Console text with each log line's leading time stamp replaced by "T"."""
    return STAMP.sub("T ", console)


def refused(status, text):
    """What the console shows when Gemini refuses a key test with an HTTP error status."""
    return ("T  WARN mervane_lib::gemini: Gemini request failed code=%d\n"
            "T  WARN mervane_lib::agent: Gemini key verification failed error=%s\n" % (status, json.dumps(text, ensure_ascii=False)))


class GeminiCase(CliTestCase):
    def setUp(self):
        super().setUp()
        self.assertRun(self.cli_in_data_dir("config", "get", "poll_seconds"), 0, stdout="15\n", stderr="")
        target = loopback_server.start_for(self).target
        self.edit_settings(lambda s: s.update(latency_targets=[target], event_channels=[], file_log_paths=[]))
        self.gemini = fake_gemini.start_for(self)
        self.env = self.gemini.env_for(self.env)

    def edit_settings(self, change):
        edit_settings(self.data_dir, change)

    def stored(self):
        return stored_settings(self.data_dir)

    def key_state(self):
        s = self.stored()
        return s["gemini_api_key"], s["gemini_key_verified"]

    def run_cli(self, *args, stdin=b""):
        out = self.cli_in_data_dir(*args, stdin=stdin)
        out.console = without_times(out.stdout)
        return out

    def ok(self, *args, stdout, stdin=b""):
        out = self.run_cli(*args, stdin=stdin)
        self.assertRun(out, 0, stderr="")
        self.assertEqual(out.console, stdout, out)
        return out

    def fails(self, *args, message, console="", stdin=b""):
        out = self.run_cli(*args, stdin=stdin)
        self.assertRun(out, 1, stderr="error: " + message + "\n")
        self.assertEqual(out.console, console, out)

    def verified_key(self, key="stored-key", model="gemini-3.5-flash"):
        self.edit_settings(lambda s: s.update(gemini_api_key=key, gemini_key_verified=True, gemini_model=model))
