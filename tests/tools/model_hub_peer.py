#!/usr/bin/env python3
"""A tiny model hub on loopback for tests: usage model_hub_peer.py CONTROL_DIR.

Serves one small model (real safetensors files; the transformer sharded in two with its index)
under the repository "black-forest-labs/FLUX.2-klein-4B", as the hub does:

  GET /api/models/<repo>/revision/main          {"sha": commit, "siblings": [{"rfilename": ...}]}
  GET /<repo>/resolve/<commit>/<file>           the file, with ETag "<sha256>" and Content-Length
  HEAD /<repo>/resolve/<commit>/<file>          the same headers without the file

While CONTROL_DIR holds a file "hold", each weights file is sent up to its half and then held
until the client goes away. Every request line is appended to CONTROL_DIR/requests.log. Prints
"listening PORT" once it accepts connections.
"""
import hashlib
import json
import os
import struct
import sys
import select
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

REPO = "black-forest-labs/FLUX.2-klein-4B"
COMMIT = "0123456789abcdef0123456789abcdef01234567"
CONTROL = sys.argv[1]


def safetensors(tensors):
    """A real safetensors file: little-endian header length, JSON header, F32 data."""
    header, data = {}, b""
    for name, values in tensors.items():
        raw = struct.pack(f"<{len(values)}f", *values)
        header[name] = {"dtype": "F32", "shape": [len(values)], "data_offsets": [len(data), len(data) + len(raw)]}
        data += raw
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 8)
    return struct.pack("<Q", len(text)) + text + data


def model_files():
    shard = "diffusion_pytorch_model-0000{}-of-00002.safetensors"
    index = {"metadata": {"total_size": 64},
             "weight_map": {"blocks.0.weight": shard.format(1), "blocks.1.weight": shard.format(2)}}
    return {
        "model_index.json": json.dumps({"_class_name": "Flux2Pipeline"}).encode(),
        "transformer/config.json": b'{"num_layers": 2}',
        "transformer/" + shard.format(1): safetensors({"blocks.0.weight": [0.5] * 4096}),
        "transformer/" + shard.format(2): safetensors({"blocks.1.weight": [0.25] * 4096}),
        "transformer/diffusion_pytorch_model.safetensors.index.json": json.dumps(index).encode(),
        "text_encoder/config.json": b'{"hidden_size": 4}',
        "text_encoder/model.safetensors": safetensors({"embed.weight": [1.0] * 4096}),
        "vae/config.json": b'{"latent_channels": 4}',
        "vae/diffusion_pytorch_model.safetensors": safetensors({"decoder.weight": [2.0] * 4096}),
    }


FILES = model_files()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_bytes(self, status, body, content_type="application/octet-stream", etag=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        if etag:
            self.send_header("ETag", f'"{etag}"')
        self.end_headers()
        held = os.path.exists(os.path.join(CONTROL, "hold")) and etag and len(body) > 1024
        if not held:
            self.wfile.write(body)
            return
        self.wfile.write(body[: len(body) // 2])
        self.wfile.flush()
        # Held: the client is left waiting for the rest until it goes away (its end reads as
        # an empty receive).
        while True:
            select.select([self.connection], [], [])
            try:
                if not self.connection.recv(4096):
                    return
            except OSError:
                return

    def do_HEAD(self):
        """A file's headers (its ETag and length), never held."""
        with open(os.path.join(CONTROL, "requests.log"), "a", encoding="utf-8") as f:
            f.write("HEAD " + self.path + "\n")
        prefix = f"/{REPO}/resolve/{COMMIT}/"
        name = self.path[len(prefix):] if self.path.startswith(prefix) else None
        self.send_response(200 if name in FILES else 404)
        if name in FILES:
            self.send_header("ETag", f'"{hashlib.sha256(FILES[name]).hexdigest()}"')
            self.send_header("Content-Length", str(len(FILES[name])))
        else:
            self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        with open(os.path.join(CONTROL, "requests.log"), "a", encoding="utf-8") as f:
            f.write(self.path + "\n")
        if self.path == f"/api/models/{REPO}/revision/main":
            body = json.dumps({"sha": COMMIT, "siblings": [{"rfilename": n} for n in FILES]}).encode()
            return self.send_bytes(200, body, "application/json")
        prefix = f"/{REPO}/resolve/{COMMIT}/"
        if self.path.startswith(prefix) and self.path[len(prefix):] in FILES:
            body = FILES[self.path[len(prefix):]]
            return self.send_bytes(200, body, etag=hashlib.sha256(body).hexdigest())
        self.send_bytes(404, b"Entry not found", "text/plain")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"listening {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
