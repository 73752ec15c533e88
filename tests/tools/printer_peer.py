#!/usr/bin/env python3
"""A stand-in for network 3D printers (Moonraker, OctoPrint, PrusaLink) in the test runs.

Usage: printer_peer.py SCENARIO.json LOG.jsonl [BIND_ADDRESS]

Prints "listening PORT" once it accepts connections. Every request's line and headers go to
LOG.jsonl (one JSON object a line, written before the reply), so a test can show what arrived.

The scenario: {"routes": {PATH: ROUTE}, "api_key": KEY?, "digest": {"user", "password"}?}
A ROUTE is {"status": N, "body": TEXT, "headers": {..}} or {"kind": K} with K one of
  "big_length"      a 300000-byte reply that announces its length
  "chunked_endless" a chunked reply that never ends
  "hang"            the connection is accepted and never answered
  "redirect"        302 to /elsewhere
With "api_key" every request must carry it as X-Api-Key (else 401). With "digest" every request
must pass an HTTP Digest (RFC 2617, MD5, qop=auth) check with that user and password (else 401).
An unknown path is 404.
"""
import hashlib
import json
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REALM = "Printer API"
NONCE = "b5c0f3e1d2a4"


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with self.server.log_lock:
            self.server.log.write(json.dumps({"line": self.requestline, "headers": list(self.headers.items())}) + "\n")
            self.server.log.flush()

    def reply(self, status, body=b"", headers=None):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def digest_ok(self, user, password):
        auth = self.headers.get("Authorization", "")
        if not auth.startswith("Digest "):
            return False
        fields = {k: a or b for k, a, b in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', auth[7:])}
        if fields.get("username") != user or fields.get("nonce") != NONCE or fields.get("uri") != self.path:
            return False
        ha1 = md5(f"{user}:{REALM}:{password}")
        ha2 = md5(f"{self.command}:{self.path}")
        expected = md5(f"{ha1}:{NONCE}:{fields.get('nc')}:{fields.get('cnonce')}:{fields.get('qop')}:{ha2}")
        return fields.get("response") == expected

    def do_GET(self):
        self.record()
        scenario = self.server.scenario
        if "api_key" in scenario and self.headers.get("X-Api-Key") != scenario["api_key"]:
            return self.reply(401, b'{"error":"Invalid API key"}')
        if "digest" in scenario and not self.digest_ok(scenario["digest"]["user"], scenario["digest"]["password"]):
            challenge = f'Digest realm="{REALM}", nonce="{NONCE}", qop="auth", algorithm=MD5'
            return self.reply(401, b"Unauthorized", {"WWW-Authenticate": challenge})
        route = scenario.get("routes", {}).get(self.path)
        if route is None:
            return self.reply(404, b"not found")
        kind = route.get("kind")
        if kind == "big_length":
            return self.reply(200, b"{" + b" " * 299998 + b"}")
        if kind == "redirect":
            return self.reply(302, b"", {"Location": "/elsewhere"})
        if kind == "hang":
            while True:
                time.sleep(3600)
        if kind == "chunked_endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"[" + b"0," * 8000
            try:
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except OSError:
                return
        self.reply(route.get("status", 200), route.get("body", "").encode(), route.get("headers"))

    def do_POST(self):
        self.record()
        self.reply(405)

    do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_POST


def main():
    scenario_path, log_path = sys.argv[1], sys.argv[2]
    bind = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    with open(scenario_path) as f:
        scenario = json.load(f)
    ThreadingHTTPServer.daemon_threads = True
    # A client that hangs up on an endless reply is expected; say nothing about it.
    ThreadingHTTPServer.handle_error = lambda self, request, client_address: None
    if ":" in bind:
        import socket
        ThreadingHTTPServer.address_family = socket.AF_INET6
    server = ThreadingHTTPServer((bind, 0), Handler)
    server.scenario = scenario
    server.log = open(log_path, "a")
    server.log_lock = threading.Lock()
    print(f"listening {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
