#!/usr/bin/env python3
"""A stand-in for the OpenAI images API over HTTPS on 127.0.0.1, for tests.

Usage: openai_peer.py CERT KEY CONTROL_DIR. Prints "listening PORT", then answers
POST /v1/images/generations (JSON body) and POST /v1/images/edits (multipart form) as the word in
CONTROL_DIR/scenario says (read for each request; default "ok"):

  ok              200 {"data":[{"b64_json": a PNG of the asked size}]}
  refuse-key      400 {"error":{"message": a text quoting the caller's key twice}}
  empty-object    200 {}
  empty-body      200 with no body at all
  html-502        502 an HTML page
  bad-base64      200 the picture's base64 with a space in it
  urlsafe-base64  200 base64 in the URL-safe alphabet
  not-png         200 a GIF in base64
  number-message  200 "/error/message" a number beside a good picture
  big-png         200 a PNG signature and 40 MiB + 1 bytes, in base64
  huge            200 a reply of 64 MiB + 1 bytes
  redirect        302 to another address, with a short body
  close           the connection closed without a reply
  hold            nothing, until the client goes away

Each request is appended to CONTROL_DIR/requests.jsonl before it is answered: method, path,
headers, the body in base64, and for a form its parts in order (name, file name, content type,
bytes in base64).
"""
import base64
import json
import os
import select
import ssl
import struct
import sys
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CERT, KEY, CONTROL = sys.argv[1:4]


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    row = b"\x00" + b"\x20\x60\xa0" * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def form_parts(content_type, body):
    """The parts of a multipart/form-data body, in order."""
    boundary = content_type.split("boundary=", 1)[1].strip('"').encode()
    parts = []
    for piece in body.split(b"--" + boundary)[1:]:
        if piece.startswith(b"--"):
            break
        head, _, data = piece[2:].partition(b"\r\n\r\n")
        data = data[:-2] if data.endswith(b"\r\n") else data
        part = {"name": None, "filename": None, "content_type": None, "data": base64.b64encode(data).decode()}
        for line in head.decode("utf-8", "replace").split("\r\n"):
            name, _, value = line.partition(":")
            if name.lower() == "content-disposition":
                for item in value.split(";")[1:]:
                    key, _, val = item.strip().partition("=")
                    part[{"name": "name", "filename": "filename"}.get(key, key)] = val.strip('"')
            elif name.lower() == "content-type":
                part["content_type"] = value.strip()
        parts.append(part)
    return parts


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        content_type = self.headers.get("Content-Type", "")
        record = {"method": "POST", "path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                  "body": base64.b64encode(body).decode(), "parts": None}
        size = "1024x1024"
        if content_type.startswith("multipart/form-data"):
            record["parts"] = form_parts(content_type, body)
            for part in record["parts"]:
                if part["name"] == "size":
                    size = base64.b64decode(part["data"]).decode()
        else:
            try:
                size = json.loads(body).get("size", size)
            except ValueError:
                pass
        with open(os.path.join(CONTROL, "requests.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")
        scenario = "ok"
        path = os.path.join(CONTROL, "scenario")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                scenario = f.read().strip() or "ok"
        width, height = (int(n) for n in size.split("x"))
        picture = base64.b64encode(png(width, height)).decode()
        auth = self.headers.get("Authorization", "")
        key = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""

        def data(b64):
            return json.dumps({"created": 1, "data": [{"b64_json": b64}]}).encode()

        if scenario == "ok":
            return self.reply(200, data(picture))
        if scenario == "refuse-key":
            message = f"Incorrect API key provided: {key}. You can find your API key at https://example.test; {key}"
            return self.reply(400, json.dumps({"error": {"message": message, "type": "invalid_request_error"}}).encode())
        if scenario == "empty-object":
            return self.reply(200, b"{}")
        if scenario == "empty-body":
            return self.reply(200, b"")
        if scenario == "html-502":
            return self.reply(502, b"<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html")
        if scenario == "bad-base64":
            return self.reply(200, data(picture[:8] + " " + picture[8:]))
        if scenario == "urlsafe-base64":
            return self.reply(200, data(base64.urlsafe_b64encode(b"\xfb\xff\xbf" * 8).decode()))
        if scenario == "not-png":
            return self.reply(200, data(base64.b64encode(b"GIF89a" + b"\0" * 32).decode()))
        if scenario == "number-message":
            return self.reply(200, json.dumps({"error": {"message": 42}, "data": [{"b64_json": picture}]}).encode())
        if scenario == "big-png":
            big = b"\x89PNG\r\n\x1a\n" + b"\0" * (41943041 - 8)
            return self.reply(200, data(base64.b64encode(big).decode()))
        if scenario == "huge":
            head = b'{"data":[{"b64_json":"'
            tail = b'"}]}'
            return self.reply(200, head + b"A" * ((64 << 20) + 1 - len(head) - len(tail)) + tail)
        if scenario == "redirect":
            return self.reply(302, b"Moved", "text/plain", [("Location", "https://example.test/v1/images")])
        if scenario == "close":
            self.close_connection = True
            return
        if scenario == "hold":
            # Nothing is sent; the end of the client's connection reads as an empty receive.
            while True:
                select.select([self.connection], [], [])
                try:
                    if not self.connection.recv(4096):
                        return
                except (OSError, ssl.SSLError):
                    return
        return self.reply(500, b'{"error":{"message":"unknown scenario"}}')


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"listening {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
