"""gemini eval against a loopback fake Gemini server; its scan probes only a loopback latency target."""

import json
import os
import sqlite3
import unittest

import fake_gemini
from gemini_case import NOT_READY, GeminiCase


class Eval(GeminiCase):
    def samples(self):
        with sqlite3.connect(os.path.join(self.data_dir, "mervane.db")) as db:
            (count,) = db.execute("SELECT COUNT(*) FROM samples").fetchone()
        db.close()
        return count

    def test_without_a_verified_key_nothing_is_scanned_or_sent(self):
        self.edit_settings(lambda s: s.update(gemini_api_key="unverified", gemini_key_verified=False))
        for args in [["gemini", "eval"], ["gemini", "eval", "--json"]]:
            with self.subTest(args=args):
                self.fails(*args, message=NOT_READY)
        self.assertEqual((self.gemini.requests, self.samples()), ([], 0))

    def test_text_with_the_cost_line(self):
        self.verified_key()
        usage = {"promptTokenCount": 1200, "candidatesTokenCount": 345, "totalTokenCount": 1545}
        self.gemini.reply(200, fake_gemini.reply_body("  Your device is fine.", "", "Keep it updated.\n", usage=usage))
        self.ok("gemini", "eval", stdout=(
            "Your device is fine.\n\nKeep it updated.\n\n[1200 prompt + 345 output tokens \u00b7 est. $0.004905]\n"))
        self.assertEqual(self.samples(), 1)
        (request,) = self.gemini.requests
        self.assertEqual(request.path, "/v1beta/models/gemini-3.5-flash:generateContent")
        self.assertEqual(request.headers["x-goog-api-key"], "stored-key")
        self.assertIn("Loopback", request.json()["contents"][0]["parts"][0]["text"])

    def test_json_report_sorted_with_usage(self):
        self.verified_key(model="gemini-2.5-flash-lite-preview")
        usage = {"promptTokenCount": 10, "candidatesTokenCount": 20}
        self.gemini.reply(200, fake_gemini.reply_body('Say "hi"\tnow', usage=usage))
        self.ok("gemini", "eval", "--json", stdout=(
            '{\n  "evaluation": "Say \\"hi\\"\\tnow",\n  "usage": {\n    "estimated_cost_usd": 9.000000000000002e-6,\n'
            '    "input_rate_per_m": 0.1,\n    "model": "gemini-2.5-flash-lite-preview",\n'
            '    "output_rate_per_m": 0.4,\n    "output_tokens": 20,\n    "prompt_tokens": 10,\n'
            '    "total_tokens": 30\n  }\n}\n'))

    def test_a_model_without_a_price(self):
        self.verified_key(model="custom-model")
        self.gemini.reply(200, fake_gemini.reply_body("Fine."))
        self.ok("gemini", "eval", stdout="Fine.\n")
        self.ok("gemini", "eval", "--json", stdout=(
            '{\n  "evaluation": "Fine.",\n  "usage": {\n    "estimated_cost_usd": null,\n'
            '    "input_rate_per_m": null,\n    "model": "custom-model",\n    "output_rate_per_m": null,\n'
            '    "output_tokens": 0,\n    "prompt_tokens": 0,\n    "total_tokens": 0\n  }\n}\n'))
        self.assertEqual(self.gemini.requests[0].path, "/v1beta/models/custom-model:generateContent")

    def test_a_huge_reply_is_printed_whole(self):
        self.verified_key(model="custom-model")
        text = ("Zeile \u00fcber \u2026 \U0001F600 " * 60000).strip()
        self.gemini.reply(200, fake_gemini.reply_body(text))
        out = self.ok("gemini", "eval", stdout=text + "\n")
        self.assertGreater(len(out.stdout_bytes), 1_000_000)

    def test_replies_without_text(self):
        self.verified_key()
        cases = [
            (200, fake_gemini.reply_body("   ", "\n"), "Gemini returned no text"),
            (200, json.dumps({"candidates": []}), "Gemini returned no text"),
            (200, json.dumps({"candidates": [{"content": {"parts": [{"inlineData": {}}]}}]}), "Gemini returned no text"),
        ]
        for status, body, message in cases:
            with self.subTest(body=body):
                self.gemini.reply(status, body)
                self.fails("gemini", "eval", message=message)
        self.gemini.reply(200, "not json")
        out = self.run_cli("gemini", "eval")
        self.assertEqual((out.status, out.stdout), (1, ""), out)
        self.assertTrue(out.stderr.startswith("error: parse Gemini JSON: "), out)
        self.assertEqual(self.key_state(), ("stored-key", True))


if __name__ == "__main__":
    unittest.main()
