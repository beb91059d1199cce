"""gemini set-key and gemini test against a loopback fake Gemini server, and the key kept out of
every output and log of the commands that handle it."""

import json
import os
import pty
import sqlite3
import subprocess
import termios
import time
import unittest

from clirun import CLI, IS_WINDOWS_BUILD, WRAPPER
import fake_gemini
from gemini_case import PING_SYSTEM, GeminiCase, refused


class SetKey(GeminiCase):
    def test_a_key_that_answers_is_stored_trimmed_and_verified(self):
        self.edit_settings(lambda s: s.update(gemini_model="gemini-2.0-flash"))
        self.ok("gemini", "set-key", "  new-key\t", stdout="Gemini key stored and verified.\n")
        self.assertEqual(self.key_state(), ("new-key", True))
        self.assertEqual(self.stored()["gemini_model"], "gemini-3.5-flash")
        (request,) = self.gemini.requests
        self.assertEqual(request.path, "/v1beta/models/gemini-3.5-flash:generateContent")
        self.assertEqual(request.headers["x-goog-api-key"], "new-key")
        self.assertEqual(request.json()["systemInstruction"], {"parts": [{"text": PING_SYSTEM}]})
        self.assertEqual(request.json()["contents"], [{"parts": [{"text": "Ping"}], "role": "user"}])

    def test_stdin_wins_over_the_argument(self):
        self.ok("gemini", "set-key", "argument-key", "--stdin", stdin=b"  stdin-key \xe2\x80\x83\r\n",
                stdout="Gemini key stored and verified.\n")
        self.assertEqual(self.key_state(), ("stdin-key", True))
        self.assertEqual(self.gemini.requests[0].headers["x-goog-api-key"], "stdin-key")

    def test_a_mask_tests_the_stored_key(self):
        self.edit_settings(lambda s: s.update(gemini_api_key="stored-key"))
        self.ok("gemini", "set-key", "\u2022\u2022**", stdout="Gemini key stored and verified.\n")
        self.assertEqual(self.key_state(), ("stored-key", True))
        self.assertEqual(self.gemini.requests[0].headers["x-goog-api-key"], "stored-key")

    def test_a_refused_key_is_not_stored_and_clears_the_mark(self):
        cases = [
            (401, fake_gemini.error_body("API key not valid."), "Gemini API key invalid or blocked (401): API key not valid."),
            (403, fake_gemini.error_body("Permission denied"), "Gemini API key invalid or blocked (403): Permission denied"),
            (403, "<html>blocked</html>", "Gemini API key invalid or blocked (403): request failed"),
            (400, fake_gemini.error_body("Bad model"), "Gemini rejected the request (400): Bad model"),
            (500, "oops", "Gemini error (500): request failed"),
        ]
        for status, body, message in cases:
            with self.subTest(status=status, body=body):
                self.verified_key()
                self.gemini.reply(status, body)
                self.fails("gemini", "set-key", "other-key", message=message, console=refused(status, message))
                self.assertEqual(self.key_state(), ("stored-key", False))

    def test_a_rate_limit_and_an_empty_reply_fail(self):
        limit = "Gemini rate limit hit \u2014 try again shortly."
        self.gemini.reply(429, fake_gemini.error_body("quota"))
        self.fails("gemini", "set-key", "k", message=limit, console=refused(429, limit))
        self.gemini.reply(200, fake_gemini.reply_body(" \n", "\t"))
        self.fails("gemini", "set-key", "k", message="Gemini returned no text",
                   console='T  WARN mervane_lib::agent: Gemini key verification failed error="Gemini returned no text"\n')
        self.assertEqual(self.key_state(), ("", False))


@unittest.skipIf(IS_WINDOWS_BUILD, "a pseudo-terminal is a POSIX facility")
class SetKeyFromTerminal(GeminiCase):
    """A key typed at a terminal is not shown, and the terminal echoes again afterwards."""

    def type_key(self, typed):
        leader, follower = pty.openpty()
        try:
            proc = subprocess.Popen(WRAPPER + [CLI, "--data-dir", self.data_dir, "gemini", "set-key", "--stdin"],
                                    stdin=follower, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
            deadline = time.monotonic() + 30
            while termios.tcgetattr(follower)[3] & termios.ECHO:
                self.assertLess(time.monotonic(), deadline, "echo was never turned off")
                self.assertIsNone(proc.poll())
                time.sleep(0.01)
            os.write(leader, typed + b"\n\x04")
            stdout, stderr = proc.communicate(timeout=60)
            echo_back_on = bool(termios.tcgetattr(follower)[3] & termios.ECHO)
            os.set_blocking(leader, False)
            try:
                shown = os.read(leader, 65536)
            except OSError:
                shown = b""
        finally:
            os.close(follower)
            os.close(leader)
        return proc.returncode, stdout.decode(), stderr.decode(), shown, echo_back_on

    def test_typing_is_hidden_and_echo_comes_back(self):
        cases = [
            (b"typed-secret-key", 0, "Gemini key stored and verified.\n", ""),
            (b"typed-\xffkey", 1, "", "error: stream did not contain valid UTF-8\n"),
        ]
        for typed, status, stdout, stderr in cases:
            with self.subTest(typed=typed):
                self.assertEqual(self.type_key(typed), (status, stdout, stderr, b"", True))
        self.assertEqual(self.key_state(), ("typed-secret-key", True))


class TestKey(GeminiCase):
    def test_without_a_stored_key_nothing_is_sent(self):
        self.fails("gemini", "test", message="Enter a Gemini API key to test")
        self.assertEqual(self.gemini.requests, [])

    def test_the_stored_key_is_tested(self):
        self.edit_settings(lambda s: s.update(gemini_api_key="stored-key", gemini_key_verified=False))
        self.ok("gemini", "test", stdout="Gemini key verified.\n")
        self.assertEqual(self.key_state(), ("stored-key", True))
        self.assertEqual(self.gemini.requests[0].headers["x-goog-api-key"], "stored-key")
        message = "Gemini API key invalid or blocked (403): revoked"
        self.gemini.reply(403, fake_gemini.error_body("revoked"))
        self.fails("gemini", "test", message=message, console=refused(403, message))
        self.assertEqual(self.key_state(), ("stored-key", False))


class KeyNeverLogged(GeminiCase):
    """Every command that handles the key, with every log event admitted to both sinks: the key
    shows up in no output, no activity-log row and no line of mervane.log."""

    KEYS = ["AIzaLeakCheck-A-5f3c9e", "AIzaLeakCheck-B-77d01a"]

    def test_the_key_appears_nowhere(self):
        self.env = dict(self.env, MERVANE_LOG="trace", MERVANE_CONSOLE_LOG="trace")
        key, refused_key = self.KEYS
        forbidden = "Gemini API key invalid or blocked (403): denied"
        runs = []

        def run(*args, status=0, stdin=b""):
            out = self.cli_in_data_dir(*args, stdin=stdin)
            self.assertEqual(out.status, status, out)
            runs.append(out)
            return out

        run("gemini", "set-key", key)
        run("gemini", "test")
        self.gemini.reply(403, fake_gemini.error_body("denied"))
        self.assertTrue(run("gemini", "test", status=1).stderr.endswith(forbidden + "\n"))
        self.assertTrue(run("gemini", "set-key", refused_key, status=1).stderr.endswith(forbidden + "\n"))
        self.gemini.reply(200, fake_gemini.reply_body("All good."))
        run("gemini", "set-key", "--stdin", stdin=key.encode() + b"\n")
        shown = run("config", "get")
        self.assertIn('"gemini_api_key": "' + "\u2022" * 16 + '"', shown.stdout)
        self.assertIn(json.dumps("\u2022" * 16, ensure_ascii=False) + "\n", run("config", "get", "gemini_api_key").stdout)
        self.assertIn("All good.", run("gemini", "eval").stdout)
        run("gemini", "eval", "--json")
        run("export")
        run("gemini", "clear")
        self.assertEqual(self.key_state(), ("", False))
        self.assertEqual({r.headers["x-goog-api-key"] for r in self.gemini.requests}, {key, refused_key})

        console = "".join(r.stdout + r.stderr for r in runs)
        with sqlite3.connect(os.path.join(self.data_dir, "mervane.db")) as db:
            rows = [" ".join(str(value) for value in row) for row in db.execute("SELECT * FROM activity_log")]
        db.close()
        logs = ""
        for name in ["mervane.log", "mervane.log.0"]:
            path = os.path.join(self.data_dir, name)
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    logs += f.read()
        # The sinks did record the Gemini traffic, at every level down to the client's own events.
        self.assertIn("Gemini request", console)
        self.assertTrue(any("Gemini key verified" in row for row in rows), rows[:5])
        self.assertIn("Gemini key verification failed", logs)
        for secret in self.KEYS:
            for where, text in [("console", console), ("activity_log", "\n".join(rows)), ("mervane.log", logs)]:
                with self.subTest(secret=secret, where=where):
                    self.assertNotIn(secret, text)


if __name__ == "__main__":
    unittest.main()
