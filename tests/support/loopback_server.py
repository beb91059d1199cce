"""A quiet HTTP server on 127.0.0.1 for latency targets that answer: scans in CLI tests must
succeed without reaching off the machine."""

import http.server
import threading


class _NoContent(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class LoopbackServer:
    def __init__(self):
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _NoContent)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    @property
    def target(self):
        """A latency target entry for the settings JSON."""
        return {"url": "http://127.0.0.1:%d/" % self._server.server_address[1], "label": "Loopback"}

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()


def start_for(test_case):
    """A server that stops when the test ends."""
    server = LoopbackServer()
    test_case.addCleanup(server.close)
    return server
