"""A loopback stand-in for the Gemini API: answers `POST /v1beta/models/{model}:generateContent`
with canned replies and records every request. Point the program at it with
`MERVANE_GEMINI_API_BASE` (see `env_for`)."""

import http.server
import json
import re
import threading

import loopback_server

_GENERATE = re.compile(r"^/v1beta/models/(?P<model>.+):generateContent$")


def reply_body(*texts, usage=None):
    """A generateContent reply body with one part per text and an optional usageMetadata object."""
    body = {"candidates": [{"content": {"parts": [{"text": t} for t in texts], "role": "model"}}]}
    if usage is not None:
        body["usageMetadata"] = usage
    return json.dumps(body)


def error_body(message):
    return json.dumps({"error": {"code": 0, "message": message, "status": "ERROR"}})


class Request:
    def __init__(self, path, headers, body):
        self.path = path
        self.headers = headers  # header names lower-cased
        self.body = body  # bytes

    @property
    def model(self):
        match = _GENERATE.match(self.path)
        return match.group("model") if match else None

    def json(self):
        return json.loads(self.body.decode("utf-8"))


class FakeGemini(loopback_server.ServedOnLoopback):
    """Each request takes the next queued reply; once the queue holds one reply it is kept for
    every later request. The default reply is a 200 with the text "OK"."""

    def __init__(self):
        self._lock = threading.Lock()
        self._replies = [(200, reply_body("OK"), "application/json")]
        self._requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                headers = {k.lower(): v for k, v in self.headers.items()}
                status, text, content_type = owner._record(Request(self.path, headers, body))
                data = text.encode("utf-8") if isinstance(text, str) else text
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        super().__init__(Handler)

    def _record(self, request):
        with self._lock:
            self._requests.append(request)
            if request.model is None:
                return 404, error_body("not found"), "application/json"
            return self._replies.pop(0) if len(self._replies) > 1 else self._replies[0]

    @property
    def base_url(self):
        return "http://127.0.0.1:%d" % self.port

    def reply(self, status, body, content_type="application/json"):
        """Answers every later request with this reply."""
        with self._lock:
            self._replies = [(status, body, content_type)]

    def queue(self, *replies):
        """Answers the next requests with these (status, body) replies in turn; the last one stays."""
        with self._lock:
            self._replies = [(status, body, "application/json") for status, body in replies]

    @property
    def requests(self):
        with self._lock:
            return list(self._requests)

    def env_for(self, env):
        """A copy of `env` that sends the program's Gemini requests here."""
        return dict(env, MERVANE_GEMINI_API_BASE=self.base_url)


def start_for(test_case):
    """A fake that stops when the test ends."""
    return loopback_server.start_for(test_case, FakeGemini)
