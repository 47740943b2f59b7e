#!/usr/bin/env python3
"""The update server of the scenarios: HTTPS on 127.0.0.1 of the namespace it runs in.

Usage: update_server.py CERT KEY PORT MANIFEST_PATH MANIFEST_FILE
Answers GET MANIFEST_PATH with the file's JSON and anything else with 404; prints
"ready" once it listens and "GET <path>" for every request.
"""
import http.server
import ssl
import sys


def main():
    cert, key, port, manifest_path, manifest_file = sys.argv[1:6]
    with open(manifest_file, "rb") as f:
        manifest = f.read()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            print(f"GET {self.path}", flush=True)
            found = self.path == manifest_path
            body = manifest if found else b"not found"
            self.send_response(200 if found else 404)
            self.send_header("Content-Type", "application/json" if found else "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
