"""A quiet HTTP server on 127.0.0.1 for latency targets that answer: scans in CLI tests must
succeed without reaching off the machine."""

import http.server
import os
import ssl
import subprocess
import tempfile
import threading


class _NoContent(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


class _Server(http.server.ThreadingHTTPServer):
    # A scan's dozen probes connect at once: with the default backlog of 5, a connection that does
    # not fit waits for the client's first retry, a second later.
    request_queue_size = 64


class ServedOnLoopback:
    """A threading HTTP server on a free port of 127.0.0.1, serving `handler` until closed."""

    def __init__(self, handler):
        self._server = _Server(("127.0.0.1", 0), handler)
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


class SelfSignedTlsServer(LoopbackServer):
    """The same server behind TLS, with a certificate for 127.0.0.1 signed by nobody a client trusts
    (made fresh by the openssl tool). Counts the connections it accepted and the requests that came
    through them: a refused certificate gives a connection and no request."""

    def __init__(self):
        self.connections = 0
        self.requests = 0
        server = self

        class Counting(_NoContent):
            def do_GET(self):
                server.requests += 1
                super().do_GET()

        with tempfile.TemporaryDirectory() as tmp:
            cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", key, "-out", cert], check=True, capture_output=True)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
        super(LoopbackServer, self).__init__(Counting)
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True,
                                                  do_handshake_on_connect=False)
        self._server.finish_request = self._handshake_then_serve

    def _handshake_then_serve(self, request, client_address):
        # Counted before the certificate goes out, so before any client can have refused it.
        self.connections += 1
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            return
        self._server.RequestHandlerClass(request, client_address, self._server)

    @property
    def target(self):
        return {"url": "https://127.0.0.1:%d/" % self.port, "label": "Untrusted"}


class _Misbehaving(http.server.BaseHTTPRequestHandler):
    """Replies that go wrong after their first bytes, by path. Each waits on the server's `release`
    event instead of sleeping, so that closing the server ends them at once."""

    HEAD_5000 = b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5000\r\n\r\n"
    FIRST_PART = b"p" * 100

    def _send(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def _wait(self, seconds):
        """False when the server is closing."""
        return not self.server.release.wait(seconds)

    def do_GET(self):
        self.close_connection = True
        if self.path == "/trickle":  # 100 bytes, a 6 s pause, the rest
            self._send(self.HEAD_5000 + self.FIRST_PART)
            if self._wait(6):
                self._send(b"r" * 4900)
        elif self.path == "/silent-body":  # 100 bytes, then nothing while the connection stays open
            self._send(self.HEAD_5000 + self.FIRST_PART)
            self._wait(60)
        elif self.path == "/early-close":  # 100 of 5000 bytes, then the connection closes
            self._send(self.HEAD_5000 + self.FIRST_PART)
        elif self.path == "/slow-head":  # a 204 whose head ends one byte every 2.5 s
            self._send(b"HTTP/1.1 204 No Content\r\nX-Slow: 1")
            for byte in b"\r\n\r\n":
                if not self._wait(2.5):
                    return
                self._send(bytes([byte]))
        elif self.path == "/no-head":  # the request is read, the reply never comes
            self._wait(60)
        elif self.path == "/cut-head":  # the status line, then the connection closes
            self._send(b"HTTP/1.1 200 OK\r\n")
        elif self.path == "/cut-header":  # the connection closes inside a header
            self._send(b"HTTP/1.1 200 OK\r\nContent-Len")
        elif self.path == "/cut-head-silent":  # the status line, then nothing while the connection stays open
            self._send(b"HTTP/1.1 200 OK\r\n")
            self._wait(60)
        elif self.path == "/no-body":  # the whole head, then nothing while the connection stays open
            self._send(self.HEAD_5000)
            self._wait(60)
        else:
            self._send(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")

    def log_message(self, *args):
        pass


class MisbehavingServer(ServedOnLoopback):
    """Latency targets whose replies trickle, stall or end early (paths as in `_Misbehaving`)."""

    def __init__(self):
        super().__init__(_Misbehaving)
        self._server.release = threading.Event()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def close(self):
        self._server.release.set()
        super().close()


def start_for(test_case, server_class=LoopbackServer):
    """A server that stops when the test ends."""
    server = server_class()
    test_case.addCleanup(server.close)
    return server
