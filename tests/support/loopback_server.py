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


class ServedOnLoopback:
    """A threading HTTP server on a free port of 127.0.0.1, serving `handler` until closed."""

    def __init__(self, handler):
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self._server.daemon_threads = True
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    @property
    def port(self):
        return self._server.server_address[1]

    def close(self):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()


class LoopbackServer(ServedOnLoopback):
    def __init__(self):
        super().__init__(_NoContent)

    @property
    def target(self):
        """A latency target entry for the settings JSON."""
        return {"url": "http://127.0.0.1:%d/" % self.port, "label": "Loopback"}


def start_for(test_case, server_class=LoopbackServer):
    """A server that stops when the test ends."""
    server = server_class()
    test_case.addCleanup(server.close)
    return server
