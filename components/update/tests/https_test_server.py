#!/usr/bin/env python3
"""Local HTTPS servers for the update-check tests, on 127.0.0.1 only.

Usage: https_test_server.py TRUSTED_CERT TRUSTED_KEY UNTRUSTED_CERT UNTRUSTED_KEY
Serves the same routes on two ephemeral ports, one per certificate, and prints
"<trusted port> <untrusted port>" on one line once both listen.
"""
import http.server
import json
import ssl
import sys
import threading
import time

MANIFESTS = {
    "/manifest/newer": {"version": "v9.0.0", "dmg": " https://dl.test/z.dmg ", "sha256": None,
                        "page": "\thttps://site.test/release\n"},
    "/manifest/equal": {"version": "0.1.2", "extra": [1, {"x": None}]},
    "/manifest/older": ["0.0.9", None, None, "  "],
    "/manifest/badversion": {"version": "latest"},
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path in MANIFESTS:
            self.send(200, json.dumps(MANIFESTS[path]).encode(), [("Content-Type", "application/json")])
        elif path.startswith("/redirect/"):
            left = int(path.rsplit("/", 1)[1])
            target = "/manifest/newer" if left <= 1 else f"/redirect/{left - 1}"
            self.send(302, b"moved", [("Location", target)])
        elif path.startswith("/redirect-to-port/"):
            port = int(path.rsplit("/", 1)[1])
            self.send(302, b"moved", [("Location", f"https://127.0.0.1:{port}/manifest/newer")])
        elif path.startswith("/status/"):
            # A good manifest under any status: only the status may refuse it.
            self.send(int(path.rsplit("/", 1)[1]), json.dumps(MANIFESTS["/manifest/newer"]).encode())
        elif path == "/notjson":
            self.send(200, b"<html>not a manifest</html>")
        elif path == "/stall/headers":
            time.sleep(60)
        elif path == "/stall/body":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            # One byte: more would keep the client's averaged speed up for seconds.
            self.wfile.write(b"{")
            self.wfile.flush()
            time.sleep(60)
        else:
            self.send(404, b"not found")


def serve(cert, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    trusted = serve(sys.argv[1], sys.argv[2])
    untrusted = serve(sys.argv[3], sys.argv[4])
    print(f"{trusted} {untrusted}", flush=True)
    # Ends when the test closes our standard input or kills us.
    sys.stdin.read()


if __name__ == "__main__":
    main()
