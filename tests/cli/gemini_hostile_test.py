"""Hostile input on the Gemini path, against a loopback fake Gemini server: replies nested past any
sensible depth."""

import unittest

import fake_gemini
from gemini_case import GeminiCase, refused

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



if __name__ == "__main__":
    unittest.main()
