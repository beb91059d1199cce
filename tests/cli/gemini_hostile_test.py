"""Hostile input on the Gemini path, against a loopback fake Gemini server: keys that would forge
request headers, replies nested past any sensible depth, and prompt text that is not UTF-8."""

import os
import re
import sqlite3
import unittest

from clirun import IS_WINDOWS_BUILD
import fake_gemini
import gemini_key_test
from gemini_case import NOT_READY, GeminiCase, refused
import seed_store as seed

CONTROL = "Gemini API key contains a control character (such as a line break); enter it on one line"


class HostileKeys(GeminiCase):
    def test_a_key_with_a_control_character_is_neither_stored_nor_sent(self):
        cases = [
            (["AAA\r\nX-Injected: yes"], b""),
            (["--stdin"], b"AAA\r\nX-Injected: yes"),
            (["--stdin"], b"first-line\nsecond-line\n"),  # a key file of two lines
            (["--stdin"], b"AAA\x00BBB"),
            (["esc\x1b[31mkey"], b""),
            (["tab\tinside"], b""),
        ]
        for args, stdin in cases:
            with self.subTest(args=args, stdin=stdin):
                self.verified_key()
                self.fails("gemini", "set-key", *args, stdin=stdin, message=CONTROL)
                self.assertEqual(self.key_state(), ("stored-key", True))
        self.assertEqual(self.gemini.requests, [])

    def test_the_key_sent_is_the_key_stored(self):
        # Line breaks around a key are trimmed away, whichever way it came, and what the service
        # checked is exactly what is kept.
        for args, stdin in [(["\r\nAIza-arg-key\r\n"], b""), (["--stdin"], b"AIza-stdin-key\r\n\r\n")]:
            with self.subTest(args=args):
                self.ok("gemini", "set-key", *args, stdin=stdin, stdout="Gemini key stored and verified.\n")
                key, verified = self.key_state()
                self.assertTrue(verified)
                self.assertEqual(self.gemini.requests[-1].headers["x-goog-api-key"], key)
                self.assertNotIn("x-injected", self.gemini.requests[-1].headers)
        self.assertEqual(self.key_state(), ("AIza-stdin-key", True))

    def test_a_stored_key_with_a_control_character_is_never_sent(self):
        seed.insert_issue(self.data_dir, "w1", "Service crashed", "eventlog:System")
        self.verified_key(key="AAA\r\nX-Injected: yes")
        for args in [["gemini", "eval"], ["issues", "explain", "w1"]]:
            with self.subTest(args=args):
                self.fails(*args, message=NOT_READY)
        self.fails("gemini", "test", message=CONTROL)
        self.assertEqual(self.gemini.requests, [])


@unittest.skipIf(IS_WINDOWS_BUILD, "a pseudo-terminal is a POSIX facility")
class HostileKeyFromTerminal(GeminiCase):
    def test_a_key_typed_as_two_lines_is_refused(self):
        self.verified_key()
        typed = gemini_key_test.SetKeyFromTerminal.type_key(self, b"first-line\nsecond-line")
        self.assertEqual(typed, (1, "", "error: " + CONTROL + "\n", b"", True))
        self.assertEqual(self.key_state(), ("stored-key", True))
        self.assertEqual(self.gemini.requests, [])


def deep_arrays(depth):
    return "[" * depth + "]" * depth


def deep_error(depth):
    return '{"error":{"message":"M","details":' + '{"e":' * depth + "1" + "}" * depth + "}}"


class DeepReplies(GeminiCase):
    """Any reply, of any depth: status 1 and one error line, and a failed key test clears the mark."""

    DEPTH = 100_000
    PARSE = "parse Gemini JSON: parse error at line 1, column 257: nesting deeper than 256 levels"

    def cases(self):
        return [
            (200, deep_arrays(self.DEPTH), self.PARSE),
            (401, deep_error(self.DEPTH), "Gemini API key invalid or blocked (401): request failed"),
            (401, deep_arrays(self.DEPTH), "Gemini API key invalid or blocked (401): request failed"),
            (500, deep_error(self.DEPTH), "Gemini error (500): request failed"),
            (500, "{" * 2_000_000, "Gemini error (500): request failed"),
            # Within the limit the message is read as usual; its line breaks do not start new lines.
            (401, deep_error(200), "Gemini API key invalid or blocked (401): M"),
            (500, fake_gemini.error_body("first\nsecond"), "Gemini error (500): first second"),
        ]

    def test_gemini_test_fails_on_one_line_and_clears_the_mark(self):
        for status, body, message in self.cases():
            with self.subTest(status=status, body=body[:40]):
                self.verified_key()
                self.gemini.reply(status, body)
                console = (refused(status, message) if status >= 400 else
                           'T  WARN mervane_lib::agent: Gemini key verification failed error="parse Gemini JSON"\n')
                self.fails("gemini", "test", message=message, console=console)
                self.assertEqual(self.key_state(), ("stored-key", False))

    def test_gemini_eval_fails_on_one_line(self):
        self.verified_key()
        for status, body, message in self.cases()[:4]:
            with self.subTest(status=status, body=body[:40]):
                self.gemini.reply(status, body)
                out = self.run_cli("gemini", "eval")
                self.assertRun(out, 1, stderr="error: " + message + "\n")


class PromptBudget(GeminiCase):
    """The prompt budget counts the bytes that go on the wire, after invalid UTF-8 is repaired."""

    def test_invalid_utf8_evidence_is_repaired_before_the_cut(self):
        seed.insert_issue(self.data_dir, "w1", "Service crashed", "eventlog:System")
        con = sqlite3.connect(seed.db_path(self.data_dir))
        with con:
            con.execute("UPDATE issues SET evidence = CAST(? AS TEXT) WHERE id = 'w1'", (b"\xfe" * 109_366,))
        con.close()
        self.verified_key()
        self.env = dict(self.env, MERVANE_CONSOLE_LOG="mervane_lib::gemini=info")
        out = self.run_cli("issues", "explain", "w1")
        self.assertRun(out, 0, stdout=None, stderr="")
        (request,) = self.gemini.requests
        user = request.json()["contents"][0]["parts"][0]["text"].encode("utf-8")
        system = request.json()["systemInstruction"]["parts"][0]["text"].encode("utf-8")
        self.assertEqual(len(system), 634)
        marker = "\n\u2026[truncated]".encode("utf-8")
        self.assertTrue(user.endswith(b"\xef\xbf\xbd" + marker), user[-40:])
        self.assertLessEqual(len(user) - len(marker), 110_000 - len(system))
        self.assertEqual(re.findall(r"user_chars=(\d+)", out.stdout), [str(len(user))])


if __name__ == "__main__":
    unittest.main()
