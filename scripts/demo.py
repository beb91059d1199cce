"""Runs mervane-cli on a demo data dir whose only latency target is a loopback HTTP server."""

import http.server
import json
import os
import subprocess
import sys
import threading


class Quiet(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"ok\n"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_HEAD = do_GET

    def log_message(self, *args):
        pass


def main():
    cli, data_dir = sys.argv[1], sys.argv[2]
    command = sys.argv[3:] or ["scan"]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    env = dict(os.environ)
    try:
        os.makedirs(data_dir, exist_ok=True)
        # Point the demo data dir at the loopback server before anything probes the defaults.
        seed = [cli, "--data-dir", data_dir]
        targets = subprocess.run(seed + ["latency", "list", "--json"], capture_output=True, env=env)
        if targets.returncode != 0:
            sys.exit("demo: could not open the demo data dir: " + targets.stderr.decode("utf-8", "replace").strip())
        # Add the local server first: a list left empty would be refilled with the defaults.
        subprocess.run(seed + ["latency", "add", url, "--label", "Local demo server"], capture_output=True, env=env)
        for t in json.loads(targets.stdout or b"[]"):
            if t["url"] != url:
                subprocess.run(seed + ["latency", "remove", t["url"]], capture_output=True, env=env)
        check = subprocess.run(seed + ["latency", "list", "--json"], capture_output=True, env=env)
        if check.returncode != 0 or [t["url"] for t in json.loads(check.stdout)] != [url]:
            sys.exit("demo: could not point the latency targets at the local server; not scanning")
        status = subprocess.run(seed + command, env=env).returncode
    finally:
        server.shutdown()
    sys.exit(status)


if __name__ == "__main__":
    main()
