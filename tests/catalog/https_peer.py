#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the catalogue download tests.

Usage: https_peer.py CERT KEY FOLDER. Prints "PORT" on its first line, then serves:
/files/NAME and /profiles/NAME  the bytes of FOLDER/NAME (404 when missing)
/to-http     a redirect to plain http:
/hop/N       a redirect to /hop/N-1, down to /hop/0, which answers "landed"
/chunked     6,000,000 bytes, chunked, with no length announced
/slow        announces 1,000 bytes, sends ten, then holds the rest until the client goes away
"""
import http.server
import os
import select
import ssl
import sys

cert, key, folder = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, status=200):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        port = self.server.server_address[1]
        if self.path.startswith("/files/") or self.path.startswith("/profiles/"):
            path = os.path.join(folder, os.path.basename(self.path))
            if not os.path.isfile(path):
                return self.send_body(b"not here", 404)
            with open(path, "rb") as f:
                return self.send_body(f.read())
        if self.path == "/to-http":
            return self.redirect(f"http://127.0.0.1:{port}/hop/0")
        if self.path.startswith("/hop/"):
            n = int(self.path[5:])
            return self.send_body(b"landed") if n == 0 else self.redirect(f"/hop/{n - 1}")
        if self.path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"x" * 100_000
            try:
                for _ in range(60):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                pass
            return
        if self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            # The rest never comes: wait until the client hangs up (or an hour, should it never).
            select.select([self.connection], [], [], 3600)
            return
        self.send_body(b"not here", 404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
