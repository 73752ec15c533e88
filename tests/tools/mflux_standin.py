#!/usr/bin/env python3
"""Stand-in for the two local image tools (text to picture, and edit), for tests.

It takes exactly the command line the program builds, any other argument being an error (exit 2).
It appends what it was given to "runs.jsonl" in the folder named by MFLUX_STANDIN_DIR (its
arguments, HF_HUB_OFFLINE, HF_HUB_CACHE, the source picture's SHA-256, its pid and process group)
and behaves as the one word in that folder's "mode" file says (default "ok"):

  ok           redraws a progress bar with carriage returns, writes a PNG of the asked size
  fail-line    says a few lines, the last "RuntimeError: out of memory", exits 1
  fail-silent  exits 1 without a word
  no-picture   exits 0 without writing the output
  not-png      writes a GIF, exits 0
  oversize     writes a PNG signature followed by 48 MiB (a sparse file), exits 0
  flood        writes 8 MiB of lines, then "the last word", exits 1
  killed       says "working", then kills itself with SIGKILL
  hold         starts a grandchild that shares standard error, says "holding", waits for minutes
  gate         says "waiting", waits until the file "release" appears in the folder, then as ok
  curl-download  as ok, but a model download fetches each file through a curl child that shares
               standard error (a grandchild of whoever started the tool; its pid is logged)

When HF_HUB_OFFLINE is not "1" and the model is not complete in HF_HUB_CACHE, it first fetches the
model from HF_ENDPOINT into the cache as the hub library lays it out (blobs written as
"<sha256>.incomplete" and then renamed, snapshot links, refs/main).
"""
import hashlib
import json
import os
import signal
import struct
import subprocess
import sys
import time
import urllib.request
import zlib

REPO = "black-forest-labs/FLUX.2-klein-4B"
MODEL_NAME = "flux2-klein-4b"
CONTROL = os.environ.get("MFLUX_STANDIN_DIR", "")


def control_path(name):
    return os.path.join(CONTROL, name) if CONTROL else None


def log(record):
    path = control_path("runs.jsonl")
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


def say(text, end="\n"):
    sys.stderr.write(text + end)
    sys.stderr.flush()


def parse_args(tool, argv):
    """The exact command line, or None."""
    edit = tool.endswith("-edit")
    fixed = ["--model", MODEL_NAME, "-q", "4"]
    if argv[:4] != fixed:
        return None
    rest = argv[4:]
    source = None
    if edit:
        if len(rest) < 2 or rest[0] != "--image-paths":
            return None
        source = rest[1]
        rest = rest[2:]
    if not rest or not rest[0].startswith("--prompt="):
        return None
    prompt = rest[0][len("--prompt="):]
    rest = rest[1:]
    numbers = {}
    for name in ("--steps", "--width", "--height", "--seed"):
        if len(rest) < 2 or rest[0] != name or not rest[1].isdigit() or rest[1] != str(int(rest[1])):
            return None
        numbers[name[2:]] = int(rest[1])
        rest = rest[2:]
    if rest[:1] != ["--no-exif"] or len(rest) != 3 or rest[1] != "--output":
        return None
    return {"prompt": prompt, "source": source, "output": rest[2], **numbers}


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    row = b"\x00" + b"\x80\x40\x20" * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def model_folder(cache):
    return os.path.join(cache, "models--" + REPO.replace("/", "--"))


def model_complete(cache):
    folder = model_folder(cache)
    blobs = os.path.join(folder, "blobs")
    if os.path.isdir(blobs) and any(n.endswith(".incomplete") for n in os.listdir(blobs)):
        return False
    return os.path.isfile(os.path.join(folder, "refs", "main"))


# Where each file of the model went, by its name in the repository.
blob_of = {}


def download_model(cache, with_curl):
    endpoint = os.environ.get("HF_ENDPOINT", "https://huggingface.co").rstrip("/")
    folder = model_folder(cache)
    blobs = os.path.join(folder, "blobs")
    os.makedirs(blobs, exist_ok=True)
    with urllib.request.urlopen(f"{endpoint}/api/models/{REPO}/revision/main", timeout=60) as reply:
        info = json.load(reply)
    commit = info["sha"]
    snapshot = os.path.join(folder, "snapshots", commit)
    for sibling in info["siblings"]:
        name = sibling["rfilename"]
        url = f"{endpoint}/{REPO}/resolve/{commit}/{name}"
        if with_curl:
            fetch_with_curl(url, name, blobs)
        else:
            fetch(url, name, blobs)
        link = os.path.join(snapshot, name)
        os.makedirs(os.path.dirname(link), exist_ok=True)
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.relpath(blob_of[name], os.path.dirname(link)), link)
    os.makedirs(os.path.join(folder, "refs"), exist_ok=True)
    with open(os.path.join(folder, "refs", "main"), "w", encoding="ascii") as f:
        f.write(commit)
    say("")


def fetch(url, name, blobs):
    """One file into its blob, in this process, with a progress line."""
    with urllib.request.urlopen(url, timeout=600) as reply:
        digest = reply.headers["ETag"].strip('"')
        total = int(reply.headers.get("Content-Length", "0"))
        blob = os.path.join(blobs, digest)
        partial = blob + ".incomplete"
        got = 0
        with open(partial, "wb") as out:
            while True:
                piece = reply.read1(65536)
                if not piece:
                    break
                out.write(piece)
                got += len(piece)
                say(f"Downloading {name}: {got * 100 // max(total, 1)}%", end="\r")
        os.replace(partial, blob)
    blob_of[name] = blob


def fetch_with_curl(url, name, blobs):
    """One file into its blob through a curl child sharing standard error (its pid is logged)."""
    with urllib.request.urlopen(urllib.request.Request(url, method="HEAD"), timeout=60) as reply:
        digest = reply.headers["ETag"].strip('"')
    blob = os.path.join(blobs, digest)
    partial = blob + ".incomplete"
    curl = subprocess.Popen(["curl", "-q", "--fail", "--silent", "--show-error", "--output", partial, url],
                            stderr=sys.stderr)
    log({"curl": curl.pid})
    # Said once curl has its first bytes, so a test that sees the line knows the download runs.
    while curl.poll() is None and not (os.path.exists(partial) and os.path.getsize(partial) > 0):
        time.sleep(0.05)
    say(f"Downloading {name} with curl")
    if curl.wait() != 0:
        raise SystemExit(1)
    os.replace(partial, blob)
    blob_of[name] = blob


def main():
    tool = os.path.basename(sys.argv[0])
    args = parse_args(tool, sys.argv[1:])
    source_digest = None
    if args and args["source"]:
        with open(args["source"], "rb") as f:
            source_digest = hashlib.sha256(f.read()).hexdigest()
    log({"tool": tool, "args": sys.argv[1:], "HF_HUB_OFFLINE": os.environ.get("HF_HUB_OFFLINE"),
         "HF_HUB_CACHE": os.environ.get("HF_HUB_CACHE"), "source_sha256": source_digest,
         "pid": os.getpid(), "pgid": os.getpgrp()})
    if args is None:
        say("error: unrecognized arguments")
        return 2
    mode = "ok"
    mode_file = control_path("mode")
    if mode_file and os.path.exists(mode_file):
        with open(mode_file, encoding="utf-8") as f:
            mode = f.read().strip() or "ok"

    cache = os.environ.get("HF_HUB_CACHE", os.path.expanduser("~/.cache/huggingface/hub"))
    if not model_complete(cache):
        if os.environ.get("HF_HUB_OFFLINE") == "1":
            say("OSError: the model is not in the cache and HF_HUB_OFFLINE is set")
            return 1
        download_model(cache, mode == "curl-download")

    if mode == "fail-line":
        say("Loading pipeline")
        say("RuntimeError: out of memory")
        return 1
    if mode == "fail-silent":
        return 1
    if mode == "no-picture":
        return 0
    if mode == "not-png":
        with open(args["output"], "wb") as f:
            f.write(b"GIF89a" + b"\x00" * 64)
        return 0
    if mode == "oversize":
        with open(args["output"], "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.truncate(48 << 20)
        return 0
    if mode == "flood":
        line = "progress line of about a hundred bytes " + "padding " * 7 + "\n"
        block = line * 1000
        for _ in range(8 * (1 << 20) // len(block)):
            sys.stderr.write(block)
        say("the last word")
        return 1
    if mode == "killed":
        say("working")
        os.kill(os.getpid(), signal.SIGKILL)
    if mode == "hold":
        grandchild = subprocess.Popen(["sleep", "600"], stderr=sys.stderr)
        log({"grandchild": grandchild.pid})
        say("holding")
        time.sleep(600)
        return 0
    if mode == "gate":
        say("waiting")
        while not os.path.exists(control_path("release")):
            time.sleep(0.05)

    for step in range(1, args["steps"] + 1):
        say(f"{step * 100 // args['steps']}%|{'#' * step}| {step}/{args['steps']}", end="\r")
    say("")
    picture = png(args["width"], args["height"])
    with open(args["output"], "wb") as f:
        f.write(picture)
    log({"wrote": hashlib.sha256(picture).hexdigest()})
    return 0


if __name__ == "__main__":
    sys.exit(main())
